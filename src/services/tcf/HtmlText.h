#pragma once

#include <string>
#include <string_view>

namespace vardenix::services::tcf {

// `text` with its HTML character references replaced by the characters they
// stand for, as a browser shows them: the named references &amp; &lt; &gt;
// &quot; &apos; and &nbsp;, and numeric ones in decimal (&#43;) or hex
// (&#x2B;), each ended by ';'. One pass: the result is never decoded again
// ("&amp;lt;" gives "&lt;"). Whatever is not such a reference stays as it is:
// a lone '&', an unknown name, a reference without its ';', and a number
// that names no character a text may hold (0, a surrogate, beyond U+10FFFF,
// or more digits than any character needs). UTF-8 in, UTF-8 out.
//
// The vendor list carries some vendor names HTML-escaped ("Groupe Canal&#43;",
// "&amp; Co. KG"); the TCF records the screen shows hold them decoded.
std::string decodeHtmlEntities(std::string_view text);

}  // namespace vardenix::services::tcf
