// XML text for the fakes' replies and the requests they read back.
#pragma once

#include <string>
#include <string_view>

namespace qx::testing {

// xml_escape: "&" "<" ">" '"' "'" as their five entities, safe in element text and in either
// kind of quoted attribute.
std::string xml_escape(std::string_view text);

// xml_unescape: the five entities back to their characters ("&amp;" last, so "&amp;lt;" reads
// "&lt;"); any other "&" stays as it is.
std::string xml_unescape(std::string text);

}  // namespace qx::testing
