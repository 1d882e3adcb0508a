// Serving the console's HTML documents.
#include "studio/studio_page.h"

#include "studio/gzip_writer.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Compressed at the first request that accepts gzip; concurrent first requests wait for that
// one compression.
const std::string& compressed_page() {
    static const std::string compressed = gzip_compress(studio_page_html());
    return compressed;
}

}  // namespace

std::string studio_console_page(const StudioRequest& request, StudioContext&) {
    return request.accepts_gzip ? gzip_html_reply(compressed_page())
                                : html_reply(studio_page_html());
}

std::string studio_login_page(const StudioRequest&, StudioContext&) {
    return html_reply(studio_login_html());
}

}  // namespace qorkiv
