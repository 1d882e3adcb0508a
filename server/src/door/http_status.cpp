// The reason phrase of each HTTP status the doors answer with.
#include "door/http_status.h"

namespace qorkiv {

namespace {

// Maps a status code to its phrase by scanning a small constant table from the top and returning
// the first match. The returned view points at a string literal, so it stays valid for the life of
// the program.
struct StatusPhrase {
    std::uint16_t status;
    std::string_view phrase;
};

constexpr StatusPhrase kPhrases[] = {
    {200, "OK"},
    {204, "No Content"},
    {302, "Found"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {409, "Conflict"},
    {413, "Payload Too Large"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {503, "Service Unavailable"},
};

}  // namespace

std::string_view http_reason_phrase(std::uint16_t status) {
    for (const StatusPhrase& row : kPhrases) {
        if (row.status == status) return row.phrase;
    }
    return "OK";
}

}  // namespace qorkiv
