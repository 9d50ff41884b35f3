#include "platform/console.h"
#include "tools/kivhost/message_boxes.h"

namespace kivhost {

struct MessageBoxes::Capture {
  explicit Capture(plat::StderrCapture::LineFn fn) : capture(std::move(fn)) {}
  plat::StderrCapture capture;
};

// The library's own texts are code page 936 bytes whatever the system's code page.
MessageBoxes::MessageBoxes(bool active) : folder_(936) {
  if (!active) return;
  capture_ =
      std::make_unique<Capture>([this](const std::string& line) { return folder_.Take(line); });
  if (!capture_->capture.active()) capture_.reset();
}

MessageBoxes::~MessageBoxes() {
  if (!capture_) return;
  capture_.reset();  // joins the reader: every line has been taken
  const std::string rest = folder_.Finish();
  if (!rest.empty()) std::fputs(rest.c_str(), stderr);
}

FILE* MessageBoxes::stream() { return capture_ ? capture_->capture.OriginalStream() : nullptr; }

}  // namespace kivhost
