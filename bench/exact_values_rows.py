"""Rows of the exact-values benchmark table, in COPY text format: an INTEGER key, a NUMERIC(12,2)
price, an INTEGER quantity and a TIMESTAMPTZ in UTC (every fourth with microseconds).
Usage: exact_values_rows.py ROWS FILE"""
import random
import sys

rows, path = int(sys.argv[1]), sys.argv[2]
rng = random.Random(44)
with open(path, "w") as f:
    for i in range(1, rows + 1):
        cents = rng.randrange(1, 10_000_000)
        second = rng.randrange(0, 5 * 365 * 86400)
        day, rest = divmod(second, 86400)
        micros = rng.randrange(0, 1_000_000) if i % 4 == 0 else 0
        fraction = f".{micros:06d}".rstrip("0").rstrip(".") if micros else ""
        f.write(f"{i}\t{cents // 100}.{cents % 100:02d}\t{rng.randrange(1, 50)}\t"
                f"{2020 + day // 365}-{1 + day % 365 // 31:02d}-{1 + day % 31 % 28:02d} "
                f"{rest // 3600:02d}:{rest // 60 % 60:02d}:{rest % 60:02d}{fraction}+00\n")
