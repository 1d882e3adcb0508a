// The start-up banner.
#include "main/banner.h"

namespace qorkiv {

std::string banner_text() { return "QorkivDB server (KivDB engine)"; }

}  // namespace qorkiv
