#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class QLabel;

namespace vardenix::platform {
class Context;
}

namespace vardenix::utils {

// Limits of one logo download.
inline constexpr std::int64_t logoTimeoutMs = 15000;
inline constexpr std::size_t logoMaxBytes = 2 * 1024 * 1024;

// Downloads the publisher's logo into `imageView`, a QLabel the header made
// hidden. Returns at once; the answer comes later on the context's main
// queue (its thread must be Qt's GUI thread, see platform::ui::QueuePump).
//
// The GET goes through the context's HTTP transport, with a time-out of
// `logoTimeoutMs` and a body cap of `logoMaxBytes`, and only to an https
// address (plain http only to a loopback host). When the answer has status
// 200 exactly and decodes as a raster image (platform::ui::decodeImage: PNG,
// JPEG, GIF or WebP, never SVG), the image is fitted, aspect kept, into the label's room
// at that moment (its maximum size when bounded both ways, as a hidden label
// has not been placed by its layout yet; else its size; else the image's
// own), set as its pixmap, and the label is shown. Every other
// outcome (another scheme, a transport failure, another status, bytes that
// do not decode) prints one Console line, "Warning: no image found at "
// and the address, and leaves the label untouched and hidden. The address is
// printed whole only when `debug` is on; otherwise as scheme and host.
//
// The label may be destroyed before the answer comes; the answer is then
// dropped. Main thread only. Nothing is cached: every call downloads.
void setUIImageViewFromUrl(platform::Context& context, const std::string& url, QLabel* imageView, bool debug = false);

}  // namespace vardenix::utils
