// Live OAuth sign-in: the browser sign-in with the provider's client id from
// the environment, then the tokens stored in the vault under the address.
#include "engine/worker/live_handlers.h"
#include "net/oauth/sign_in.h"

namespace mail {

void live_oauth_sign_in(EngineRequest::OAuthSignIn request, const ResultSender& results,
                        const std::atomic<bool>& cancel) {
  SignInEndpoints endpoints;
  endpoints.cancel = &cancel;
  auto stored = sign_in_and_store(request.provider, request.email, request.login_hint, endpoints);
  // NB: a sign-in ended by the engine stopping says so, as every other request does.
  if (!stored && cancel.load()) stored = std::unexpected(std::string(shutting_down_text));
  if (!stored) {
    results.send(
        EngineResult::Failed{RequestKind::OAuthSignIn, request.id, "oauth", stored.error()});
    return;
  }
  results.send(EngineResult::SignedIn{request.id, request.email});
}

}  // namespace mail
