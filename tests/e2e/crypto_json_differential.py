"""Compares QorkivDB with PostgreSQL 15 (pgcrypto) call by call: texts exactly, JSON results
as JSON values; then crosses password hashes and PGP messages between the two and gpg."""
import json
import os
import subprocess
import sys

KIV_PORT, PG_PORT, WORK = sys.argv[1], sys.argv[2], sys.argv[3]

SAME_TEXT = [
    "SELECT digest('abc', 'sha256')",
    "SELECT digest('', 'sha1')",
    "SELECT digest('The quick brown fox jumps over the lazy dog', 'SHA224')",
    "SELECT digest(repeat('a', 1000), 'sha384')",
    "SELECT digest('abc', 'sha512')",
    "SELECT digest('abc', 'md5')",
    "SELECT hmac('data', 'key', 'sha256')",
    "SELECT hmac('data', repeat('k', 200), 'sha512')",
    "SELECT hmac('', '', 'md5')",
    "SELECT hmac('what do ya want for nothing?', 'Jefe', 'sha1')",
    "SELECT encode(digest('abc', 'sha256'), 'hex')",
    "SELECT encode(digest('abc', 'sha512'), 'base64')",
    "SELECT encode('abc', 'hex')",
    "SELECT encode('\\x00ff5c41', 'escape')",
    "SELECT encode('" + "0123456789" * 12 + "', 'base64')",
    "SELECT crypt('U*U', '$2a$05$CCCCCCCCCCCCCCCCCCCCC.')",
    "SELECT crypt('secret', '$2a$06$DCq7YPn5Rq63x1Lad4cll.')",
    "SELECT crypt('password', '$1$saltsalt')",
    "SELECT crypt('', '$1$')",
    "SELECT length(gen_salt('bf')), length(gen_salt('md5')), substr(gen_salt('bf', 7), 1, 7)",
    "SELECT jsonb_array_length('[1, [2, 3], {\"a\": 4}]')",
    "SELECT jsonb_array_length('[\"a\\\"b,c\"]')",
    "SELECT jsonb_typeof('{\"a\": 1}'), jsonb_typeof('[1]'), jsonb_typeof('\"x\"'), jsonb_typeof('1.5')",
    # A json value inside a json result keeps its text as stored; a jsonb one is as jsonb prints.
    "SELECT to_json(j), to_json(jb), row_to_json(s), row_to_json(ROW(j, jb)) FROM "
    "(SELECT '{\"a\" :  1, \"b\":[1,2]}'::json AS j, '{\"b\":[1,2], \"a\":1}'::jsonb AS jb) s",
    "SELECT json_agg(j), json_agg(jb) FROM "
    "(SELECT '{\"a\" :  1, \"b\":[1,2]}'::json AS j, '{\"b\":[1,2], \"a\":1}'::jsonb AS jb) s",
    "SELECT json_build_object('j', j, 'jb', jb), json_build_array(jb) FROM "
    "(SELECT '{\"a\" :  1, \"b\":[1,2]}'::json AS j, '{\"b\":[1,2], \"a\":1}'::jsonb AS jb) s",
]

SAME_JSON = [
    "SELECT jsonb_set('{\"a\": {\"b\": [1, 2]}}', '{a,b,1}', '\"x\"')",
    "SELECT jsonb_set('{\"a\": 1}', '{b}', '[true, null]')",
    "SELECT jsonb_set('[1, 2]', '{5}', '3')",
    "SELECT jsonb_set('{\"a\": 1}', '{x,y}', '2')",
    "SELECT jsonb_strip_nulls('{\"a\": null, \"b\": {\"c\": null, \"d\": [null, 1]}}')",
    "SELECT json_build_object('a', 1, 'b', 'x', 'c', true, 'd', NULL, 'e', '123', 'q', 'say \"hi\"')",
    "SELECT jsonb_build_object('k', jsonb_build_array(1, 'two', NULL, false))",
    "SELECT json_build_array(1, 'two', json_build_object('n', 2.5))",
    "SELECT jsonb_pretty('{\"a\": [1, {\"b\": null}], \"c\": \"\\u00e9\"}')",
]


def run(port, user, sql, password=None):
    env = dict(os.environ)
    if password:
        env["PGPASSWORD"] = password
    out = subprocess.run(
        ["psql", "-X", "-w", "-At", "-F", "|",
         f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable", "-c", sql],
        capture_output=True, text=True, env=env, timeout=60)
    if out.returncode != 0:
        return "ERROR: " + out.stderr.strip()
    return out.stdout.rstrip("\n")


def kiv(sql):
    return run(KIV_PORT, "admin", sql, "secret")


def pg(sql):
    return run(PG_PORT, "postgres", sql)


def main():
    failures = []
    setup = pg("CREATE EXTENSION pgcrypto")
    if setup.startswith("ERROR"):
        print(setup)
        return 1
    for sql in SAME_TEXT:
        a, b = kiv(sql), pg(sql)
        if a != b or a.startswith("ERROR"):
            failures.append(f"{sql}\n  qorkivdb:   {a}\n  postgresql: {b}")
    for sql in SAME_JSON:
        a, b = kiv(sql), pg(sql)
        try:
            equal = json.loads(a) == json.loads(b)
        except ValueError:
            equal = False
        if not equal:
            failures.append(f"{sql}\n  qorkivdb:   {a}\n  postgresql: {b}")

    # Hashes made on one side verify on the other.
    for salt in ("gen_salt('bf', 5)", "gen_salt('md5')"):
        for make, check in ((kiv, pg), (pg, kiv)):
            stored = make(f"SELECT crypt('pässword', {salt})")
            answer = check(f"SELECT crypt('pässword', '{stored}') = '{stored}'")
            if answer not in ("t", "true"):
                failures.append(f"crypt {salt} from one side: {stored} gave {answer}")

    # PGP messages decrypt both ways, and gpg reads QorkivDB's.
    text = "secret text, with ünïcode"
    for make, check in ((kiv, pg), (pg, kiv)):
        message = make(f"SELECT pgp_sym_encrypt('{text}', 'pass phrase')")
        if not message.startswith("\\xc30d0407"):
            failures.append(f"pgp marker: {message}")
        plain = check(f"SELECT pgp_sym_decrypt('{message}', 'pass phrase')")
        if plain != text:
            failures.append(f"pgp decrypt gave {plain!r}")
        wrong = check(f"SELECT pgp_sym_decrypt('{message}', 'other')")
        if "Wrong key or corrupt data" not in wrong:
            failures.append(f"pgp wrong key gave {wrong!r}")
    message = kiv(f"SELECT pgp_sym_encrypt('{text}', 'pass phrase')")
    gnupg = os.path.join(WORK, "gnupg")
    os.makedirs(gnupg, mode=0o700, exist_ok=True)
    gpg = subprocess.run(
        ["gpg", "--homedir", gnupg, "--batch", "--quiet", "--pinentry-mode", "loopback",
         "--passphrase", "pass phrase", "--decrypt"],
        input=bytes.fromhex(message[2:]), capture_output=True, timeout=60)
    if gpg.stdout.decode("utf-8", "replace") != text:
        failures.append(f"gpg gave {gpg.stdout!r} {gpg.stderr!r}")
    made = subprocess.run(
        ["gpg", "--homedir", gnupg, "--batch", "--quiet", "--pinentry-mode", "loopback",
         "--passphrase", "pw", "-z", "0", "--symmetric"],
        input=text.encode(), capture_output=True, timeout=60)
    plain = kiv(f"SELECT pgp_sym_decrypt('\\x{made.stdout.hex()}', 'pw')")
    if plain != text:
        failures.append(f"gpg message decrypted to {plain!r}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
