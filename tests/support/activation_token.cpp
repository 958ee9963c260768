// Asks the Wayland compositor for an activation token, as a launcher does
// before it starts a program, and prints it: the permission the started
// program needs to bring a window forward. Exit 3 when the compositor offers
// no xdg_activation_v1.
//   activation_token

#include <wayland-client.h>

#include <cstdio>
#include <cstring>

#include "xdg-activation-v1-client-protocol.h"

// The protocol's interfaces, as the scanner writes them in C.
extern "C" {
#include "xdg-activation-v1-protocol.c"  // NOLINT(bugprone-suspicious-include)
}

namespace {

struct Asked {
  xdg_activation_v1* activation = nullptr;
  char token[512] = {};
  bool done = false;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t /*version*/) {
  auto* asked = static_cast<Asked*>(data);
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    asked->activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
  }
}

void GlobalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

void TokenDone(void* data, xdg_activation_token_v1* /*token*/, const char* value) {
  auto* asked = static_cast<Asked*>(data);
  std::snprintf(asked->token, sizeof asked->token, "%s", value);
  asked->done = true;
}

const xdg_activation_token_v1_listener kTokenListener = {TokenDone};

}  // namespace

int main() {
  Asked asked;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "activation_token: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &asked);
  wl_display_roundtrip(display);
  if (asked.activation == nullptr) {
    std::fprintf(stderr, "activation_token: the compositor offers no xdg_activation_v1\n");
    return 3;
  }
  xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(asked.activation);
  xdg_activation_token_v1_add_listener(token, &kTokenListener, &asked);
  xdg_activation_token_v1_commit(token);
  while (!asked.done && wl_display_dispatch(display) != -1) {
  }
  if (!asked.done) return 1;
  std::printf("%s\n", asked.token);
  wl_display_disconnect(display);
  return 0;
}
