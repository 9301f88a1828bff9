#pragma once
// The self-contained page an HTML body is shown in. The message's markup is
// inserted untouched; the page's content-security policy, its referrer setting
// and the content-blocking rules sent with it are the only protection, and the
// web engine applies them. `blocked` is true while remote content is blocked.

#include <string>
#include <string_view>

namespace mail {

// The content-security policy: no scripts, frames, plug-ins, forms or
// connections; inline styles; images and media from data: URLs only, or also
// over the network when remote content is allowed.
std::string build_policy(bool blocked);

// The page: the policy in a meta tag, the reader's style sheet, and the body.
std::string build_document(std::string_view html_body, bool blocked);

// "data:text/html;charset=utf-8;base64," followed by the page in Base64.
std::string page_url(std::string_view html_body, bool blocked);

// The content-blocking rule list (JSON) that repeats the policy's decision at
// the engine's network layer.
std::string content_rules(bool blocked);

}  // namespace mail
