"""A generated corpus of date, time and timestamp texts: the forms clients and people write
(ISO, slashed, dotted, month and weekday names, run-together digits, two-digit years, days of
the year, Julian days, labelled fields, AM/PM, 24:00 and 60th seconds, zones of every spelling)
and the near misses around them (fields out of range, stray words, doubled fields, broken
punctuation). Seeded, so a run repeats itself; used beside PostgreSQL 15 by
datetime_input_differential.py."""
import random
import re

MONTHS = ["jan", "Feb", "MAR", "april", "May", "June", "jul", "August", "sep", "Sept",
          "october", "Nov", "December", "febr", "mai", "jun."]
WEEKDAYS = ["Mon", "tuesday", "Wed", "thu", "Thurs", "FRIDAY", "sat", "Sunday", "weds", "tues"]
ZONES = ["Z", "z", "UTC", "utc", "GMT", "EST", "PDT", "CET", "CEST", "JST", "zulu",
         "Europe/Paris", "america/new_york", "Asia/Kolkata", "Etc/GMT+5", "UTC+3",
         "Mars/Olympus", "ABC", "+00", "-00", "+0", "+05", "-05:30", "+0530", "+05:30:15",
         "+5", "+14", "+15", "+16", "-12:61", "+05:3", "+ 02", "-2:30", "+123", "+12345",
         "+05:00:60"]
WORDS = ["at", "on", "AD", "bc", "dst", "allballs", "epoch", "t", "foo", "j", "y", "ago",
         "infinity", "-infinity", "+infinity", "now", "today", "Z"]
SEPARATORS = [" ", "  ", "T", "t", "\t", ",", ", ", " at ", "_"]


def year(r):
    return r.choice([
        "2024", "2023", "1999", "2000", "1900", "1600", "0001", "0100", "1", "24", "99", "69",
        "70", "00", "0", "9999", "10000", "99999", "100000", "2100", "1970", "0000", "12345",
        str(r.randint(1, 2999)), str(r.randint(1, 2999)).zfill(4), str(r.randint(0, 99)).zfill(2),
    ])


def month(r):
    return r.choice(["01", "1", "02", "2", "12", "13", "00", "0", "6", "10", "11",
                     str(r.randint(1, 12)), str(r.randint(1, 12)).zfill(2)])


def day(r):
    return r.choice(["01", "1", "15", "28", "29", "30", "31", "32", "00", "0", "9",
                     str(r.randint(1, 31)), str(r.randint(1, 31)).zfill(2)])


def fraction(r):
    return r.choice(["", "", ".5", ".123456", ".1234565", ".1234575", ".9999995", ".9999994",
                     ".000001", ".0000005", ".", ".0", "." + "9" * r.randint(7, 30),
                     "." + str(r.randint(0, 10 ** 6)), ".12.3"])


def clock(r):
    h = r.choice(["00", "0", "1", "09", "12", "13", "23", "24", "25", str(r.randint(0, 23))])
    m = r.choice(["00", "0", "30", "59", "60", str(r.randint(0, 59)).zfill(2)])
    s = r.choice(["00", "45", "59", "60", "61", str(r.randint(0, 59)).zfill(2)])
    form = r.randrange(10)
    if form == 0:
        return f"{h}:{m}"
    if form == 1:
        return f"{h}{m}{s}" if len(h) == 2 and len(m) == 2 and len(s) == 2 else f"{h}:{m}:{s}"
    if form == 2:
        return f"{m}:{s}{fraction(r) or '.5'}"
    if form == 3:
        return f"{r.choice(['1', '12', '11', '0', '13'])}:{m}{r.choice([' am', ' PM', 'am', 'pm', ' a.m.'])}"
    if form == 4:
        return r.choice(["24:00", "24:00:00", "24:00:00.000001", "23:59:60", "23:59:60.5",
                         "12:59:60", "10:30:60", "0:0", "1:2:3", "12::30", "12:30:", "::",
                         "T10:30", "allballs", "10:30:45.5pm", "1030", "103000", "10300",
                         "1030.5", "103000.25"])
    return f"{h}:{m}:{s}{fraction(r)}"


def date(r):
    y, m, d = year(r), month(r), day(r)
    name = r.choice(MONTHS)
    forms = [
        f"{y}-{m}-{d}", f"{y}-{m}-{d}", f"{y}/{m}/{d}", f"{m}/{d}/{y}", f"{m}-{d}-{y}",
        f"{d}.{m}.{y}", f"{y}.{m}.{d}", f"{m}.{d}.{y}", f"{y}{m.zfill(2)}{d.zfill(2)}",
        f"{name} {d} {y}", f"{name} {d}, {y}", f"{d}-{name}-{y}", f"{d} {name} {y}",
        f"{y}-{name}-{d}", f"{name}-{d}-{y}", f"{d}{name}{y}", f"{name}.{d}.{y}",
        f"{r.choice(WEEKDAYS)} {name} {d} {y}", f"{r.choice(WEEKDAYS)}, {d} {name} {y}",
        f"{y}.{r.choice(['001', '060', '366', '367', '000', '32'])}", f"J{r.randint(0, 5373484)}",
        f"J{r.randint(2440000, 2470000)}.{r.randint(0, 99)}", f"y{y}m{m}d{d}",
        f"{y}-{m}", f"{m}/{d}", f"{name} {d}", f"{y} {name} {d}", f"{d} {name}",
        f"{y}-{m}-{d}-{d}", f"{y}--{m}-{d}", f"-{y}-{m}-{d}", f"{y}-{m}-{d}x", f"{y}/{name}/{d}",
        f"{y}{m.zfill(2)}{d.zfill(2)}{r.choice(['T', ' '])}{r.choice(['103000', '1030', '1030.5'])}",
    ]
    return r.choice(forms)


def zone(r):
    return r.choice(ZONES)


def timestamp(r):
    """A text of every part a timestamp may hold, each optional, in the usual orders."""
    d, t = date(r), clock(r)
    form = r.randrange(12)
    if form < 5:
        text = d + r.choice(SEPARATORS) + t
    elif form == 5:
        text = d
    elif form == 6:
        text = f"{t} {d}"
    elif form == 7:
        name = r.choice(MONTHS)
        text = f"{r.choice(WEEKDAYS)} {name} {day(r)} {t} {year(r)}"
    elif form == 8:
        text = f"{d} {t} {r.choice(WORDS)}"
    elif form == 9:
        text = r.choice(WORDS) + r.choice(["", " " + d, " " + t, " " + d + " " + t])
    elif form == 10:
        text = f"{d} {t}"
    else:
        text = t
    if r.random() < 0.4:
        z = zone(r)
        text += ("" if z[0] in "+-" and r.random() < 0.5 else " ") + z
    return text


def mutate(r, text):
    """A near miss: a character dropped, doubled, swapped or replaced, or the case changed."""
    if not text:
        return text
    i = r.randrange(len(text))
    how = r.randrange(6)
    if how == 0:
        return text[:i] + text[i + 1:]
    if how == 1:
        return text[:i] + text[i] + text[i:]
    if how == 2:
        return text[:i] + r.choice("0123456789-/.: +aTZ'") + text[i + 1:]
    if how == 3:
        return text.upper()
    if how == 4:
        return "  " + text + r.choice(["", " ", "  ", ".", "'"])
    return text[:i] + r.choice(["!", "#", "\u00e9", "(", ")", "0", "-"]) + text[i:]


# Texts whose value is the time of reading: compared through their relation to current_date.
RELATIVE = re.compile(r"now|today|tomorrow|yesterday", re.IGNORECASE)


def corpus(count, seed=20240229):
    r = random.Random(seed)
    seen, texts = set(), []
    while len(texts) < count:
        text = timestamp(r) if r.random() < 0.75 else date(r)
        if r.random() < 0.25:
            text = mutate(r, text)
        if RELATIVE.search(text) or text in seen or "\0" in text:
            continue
        seen.add(text)
        texts.append(text)
    return texts
