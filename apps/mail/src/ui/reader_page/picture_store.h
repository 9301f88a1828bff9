#pragma once
// The store a message's remote pictures (and avatars) are fetched through:
// HTTPS and, once the person allowed a message's remote content, plain HTTP
// (the page's policy decides what is asked for), with the same trust as the
// mail connections (the built-in roots and the user's extra authority).

#include <memory>

#include "zarn_ui/frame_waker.h"
#include "zarn_ui/image_store.h"

namespace mail {

// None without an installed image decoder (no host to decode with).
std::shared_ptr<zarn_ui::ImageStore> make_picture_store(
    const std::shared_ptr<zarn_ui::FrameWaker>& waker);

}  // namespace mail
