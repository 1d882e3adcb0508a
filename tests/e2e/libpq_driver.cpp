// A libpq client session for the drivers test: prepared statements described and executed with
// binary parameters and binary results, a reused statement, an error the session survives and a
// rolled-back transaction. It prints what libpq reads back as a transcript, so the test can run
// it against the server and against PostgreSQL and compare; it exits 1 when a step fails.
// Usage: libpq_driver CONNINFO
#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

PGconn* conn = nullptr;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "FAIL: %s: %s\n", what.c_str(), conn ? PQerrorMessage(conn) : "");
    std::exit(1);
}

// Keeps a result while it is looked at; a status other than `want` ends the run.
struct Answer {
    PGresult* res;
    Answer(PGresult* r, ExecStatusType want, const std::string& what) : res(r) {
        if (PQresultStatus(res) != want) die(what + " (" + PQresStatus(PQresultStatus(res)) + ")");
    }
    ~Answer() { PQclear(res); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
};

std::string hex(const char* bytes, int length) {
    std::string out = "\\x";
    char buf[3];
    for (int i = 0; i < length; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        out += buf;
    }
    return out;
}

std::string be32(std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16),
                           static_cast<char>(u >> 8), static_cast<char>(u)};
    return std::string(bytes, 4);
}

std::int32_t read_be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int32_t>((std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) |
                                     (std::uint32_t{u[2]} << 8) | std::uint32_t{u[3]});
}

void run(const char* sql) { Answer a(PQexec(conn, sql), PGRES_COMMAND_OK, sql); }

// Prints the column names of a result, with their types unless only the names are compared.
void print_fields(const PGresult* res, bool with_types) {
    std::printf(" fields:");
    for (int i = 0; i < PQnfields(res); ++i) {
        std::printf(" %s", PQfname(res, i));
        if (with_types) std::printf("/%u", PQftype(res, i));
    }
    std::printf("\n");
}

// Prints the parameter and column types libpq's Describe reports for a prepared statement.
void describe(const char* name) {
    Answer d(PQdescribePrepared(conn, name), PGRES_COMMAND_OK, std::string("describe ") + name);
    std::printf("%s params:", name);
    for (int i = 0; i < PQnparams(d.res); ++i) std::printf(" %u", PQparamtype(d.res, i));
    print_fields(d.res, true);
}

void prepare(const char* name, const char* sql, int nparams) {
    Answer p(PQprepare(conn, name, sql, nparams, nullptr), PGRES_COMMAND_OK, sql);
    describe(name);
}

// One parameter as sent: NULL, text, or binary bytes; the type is always left to the server.
struct Param {
    bool null = false;
    std::string bytes;
    int format = 0;
};

PGresult* execute(const char* name, const std::vector<Param>& params, int result_format) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Param& p : params) {
        values.push_back(p.null ? nullptr : p.bytes.data());
        lengths.push_back(static_cast<int>(p.bytes.size()));
        formats.push_back(p.format);
    }
    return PQexecPrepared(conn, name, static_cast<int>(params.size()), values.data(),
                          lengths.data(), formats.data(), result_format);
}

// Prints the rows of a binary result of `SELECT id, note, raw, born FROM driven ...`.
void print_binary_rows(const PGresult* res) {
    for (int r = 0; r < PQntuples(res); ++r) {
        if (PQgetlength(res, r, 0) != 4) die("int4 column not 4 bytes in binary");
        std::printf("row %d", read_be32(PQgetvalue(res, r, 0)));
        for (int c = 1; c < PQnfields(res); ++c) {
            if (PQgetisnull(res, r, c)) {
                std::printf(" NULL");
            } else {
                std::printf(" %s", hex(PQgetvalue(res, r, c), PQgetlength(res, r, c)).c_str());
            }
        }
        std::printf("\n");
    }
}

void print_text_rows(const PGresult* res) {
    for (int r = 0; r < PQntuples(res); ++r) {
        std::printf("row");
        for (int c = 0; c < PQnfields(res); ++c) {
            std::printf(" %s", PQgetisnull(res, r, c) ? "NULL" : PQgetvalue(res, r, c));
        }
        std::printf("\n");
    }
}

Param text(const std::string& s) { return {false, s, 0}; }
Param binary(const std::string& s) { return {false, s, 1}; }
Param null() { return {true, "", 0}; }

void insert_rows() {
    prepare("ins", "INSERT INTO driven (id, amount, note, raw, born) VALUES ($1, $2, $3, $4, $5)",
            5);
    const std::string raw(
        "\x00\xff"
        "a\x00",
        4);
    const std::vector<std::vector<Param>> rows = {
        {binary(be32(1)), text("12.50"), text("it's \"q\" — ünï"), binary(raw), text("1999-12-31")},
        {binary(be32(2)), null(), null(), null(), null()},
        {binary(be32(-3)), text("-0.25"), binary("NULL"), binary(""), text("2000-02-29")},
    };
    for (const auto& row : rows) {
        Answer a(execute("ins", row, 0), PGRES_COMMAND_OK, "insert");
        std::printf("insert %s\n", PQcmdStatus(a.res));
    }
}

void select_rows() {
    prepare("sel", "SELECT id, note, raw, born FROM driven WHERE id >= $1 ORDER BY id", 1);
    // The statement is reused: a second execution with another parameter.
    for (const std::int32_t from : {-10, 2}) {
        Answer a(execute("sel", {binary(be32(from))}, 1), PGRES_TUPLES_OK, "select binary");
        print_binary_rows(a.res);
    }
    prepare("calc", "SELECT $1::int + 1 AS next, amount FROM driven WHERE id = $2", 2);
    Answer a(execute("calc", {text("41"), binary(be32(1))}, 0), PGRES_TUPLES_OK, "calc");
    print_text_rows(a.res);
}

// The names PostgreSQL gives the session functions, and constants written beside each other.
void names_and_constants() {
    {
        Answer a(PQexec(conn,
                        "SELECT current_user, session_user, user, current_role, "
                        "current_database(), current_schema(), current_schema, "
                        "current_catalog, now(), current_date"),
                 PGRES_TUPLES_OK, "session functions");
        std::printf("session");
        print_fields(a.res, false);
    }
    Answer a(PQexec(conn,
                    "SELECT $$it's$$, 1, 'abcdef'::varchar(3), "
                    "CAST('héllo' AS CHARACTER VARYING(2)), 'abc'::char(2), $t$a,b$t$"),
             PGRES_TUPLES_OK, "constants");
    std::printf("constants");
    print_fields(a.res, false);
    print_text_rows(a.res);
}

// Prints how a statement failed: its SQLSTATE, and its message where ours is PostgreSQL's.
void print_failure(const char* label, PGresult* res, bool with_message = true) {
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    const char* message = with_message ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::printf("%s %s %s %s\n", label, PQresStatus(PQresultStatus(res)), state ? state : "-",
                message ? message : "-");
    PQclear(res);
}

// A duplicate key and an over-long text fail with their SQLSTATEs; the session then goes on,
// and a rolled-back insert leaves nothing behind.
void errors_and_rollback() {
    print_failure("duplicate", execute("ins", {binary(be32(1)), null(), null(), null(), null()}, 0),
                  false);
    run("CREATE TABLE bounded (v VARCHAR(3), c CHAR(2))");
    print_failure("varchar", PQexec(conn, "INSERT INTO bounded VALUES ('abcd', 'x')"));
    print_failure("char", PQexec(conn, "INSERT INTO bounded VALUES ('x', 'xyz')"));
    run("INSERT INTO bounded VALUES ('ab   ', 'ü ')");
    print_failure("update", PQexec(conn, "UPDATE bounded SET v = v || 'cd'"));
    run("BEGIN");
    {
        Answer a(execute("ins", {binary(be32(9)), null(), null(), null(), null()}, 0),
                 PGRES_COMMAND_OK, "insert in transaction");
    }
    run("ROLLBACK");
    Answer a(PQexec(conn, "SELECT count(*) FROM driven"), PGRES_TUPLES_OK, "count");
    std::printf("count %s\n", PQgetvalue(a.res, 0, 0));
}

std::string be16(std::uint16_t value) {
    const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value)};
    return std::string(bytes, 2);
}

// A decimal text ("-12.5") in NUMERIC's binary form: Int16 ndigits, Int16 weight, UInt16 sign,
// UInt16 display scale, then the base-10000 digits, most significant first.
std::string numeric_binary(std::string text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.erase(0, 1);
    const std::size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto scale = static_cast<std::uint16_t>(fraction.size());
    whole.insert(0, (4 - whole.size() % 4) % 4, '0');
    fraction.append((4 - fraction.size() % 4) % 4, '0');
    const std::string digits = whole + fraction;
    std::vector<std::uint16_t> groups;
    for (std::size_t i = 0; i < digits.size(); i += 4) {
        groups.push_back(static_cast<std::uint16_t>(std::stoi(digits.substr(i, 4))));
    }
    auto weight = static_cast<std::int16_t>(whole.size() / 4 - 1);
    std::size_t first = 0;
    while (first < groups.size() && groups[first] == 0) {
        ++first;
        --weight;
    }
    std::size_t last = groups.size();
    while (last > first && groups[last - 1] == 0) --last;
    if (first == last) weight = 0;
    std::string out = be16(static_cast<std::uint16_t>(last - first)) +
                      be16(static_cast<std::uint16_t>(weight)) + be16(negative ? 0x4000 : 0) +
                      be16(scale);
    for (std::size_t i = first; i < last; ++i) out += be16(groups[i]);
    return out;
}

// NUMERIC values sent and read in binary and in text keep every digit; the declared precision
// and scale reach the client as the column's modifier.
void exact_numerics() {
    run("DROP TABLE IF EXISTS exact_driven");
    run("CREATE TABLE exact_driven (id INTEGER PRIMARY KEY, n NUMERIC, p NUMERIC(12,4))");
    prepare("ins_exact", "INSERT INTO exact_driven VALUES ($1, $2, $3)", 3);
    const std::vector<std::vector<Param>> rows = {
        {binary(be32(1)), binary(numeric_binary("12345678901234567890.123456789")),
         binary(numeric_binary("-1.23455"))},
        {binary(be32(2)), binary(numeric_binary("-0.000000000000000000000000000001")),
         text("99999999.99994")},
        {binary(be32(3)), binary(numeric_binary("0.00")), binary(numeric_binary("10000"))},
        {binary(be32(4)), text("1e-3"), binary(numeric_binary("-0.5"))},
    };
    for (const auto& row : rows) {
        Answer a(execute("ins_exact", row, 0), PGRES_COMMAND_OK, "insert exact");
    }
    print_failure("overflow",
                  execute("ins_exact",
                          {binary(be32(5)), null(), binary(numeric_binary("100000000"))}, 0));
    prepare("sel_exact",
            "SELECT id, n, p, n * p, p / 7, -p FROM exact_driven WHERE id >= $1 ORDER BY id",
            1);
    for (const int format : {1, 0}) {
        Answer a(execute("sel_exact", {binary(be32(0))}, format), PGRES_TUPLES_OK,
                 "select exact");
        std::printf("exact format %d modifiers:", format);
        for (int c = 0; c < PQnfields(a.res); ++c) std::printf(" %d", PQfmod(a.res, c));
        std::printf("\n");
        if (format == 1) {
            print_binary_rows(a.res);
        } else {
            print_text_rows(a.res);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: libpq_driver CONNINFO\n");
        return 2;
    }
    conn = PQconnectdb(argv[1]);
    if (PQstatus(conn) != CONNECTION_OK) die("connect");
    run("DROP TABLE IF EXISTS driven");
    run("DROP TABLE IF EXISTS bounded");
    run("CREATE TABLE driven (id INTEGER PRIMARY KEY, amount NUMERIC(10,2), note TEXT, "
        "raw BYTEA, born DATE)");
    insert_rows();
    select_rows();
    names_and_constants();
    errors_and_rollback();
    exact_numerics();
    PQfinish(conn);
    return 0;
}
