// Asks the Wayland compositor for an activation token, as a launcher does
// before it starts a program, and prints it: the permission the started
// program needs to bring a window forward. Exit 3 when the compositor offers
// no xdg_activation_v1.
//   activation_token
//
// The two interfaces of the staging protocol are spelled out here rather
// than generated: they are small, and the sources then need nothing from the
// build folder.

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

extern const wl_interface kTokenInterface;

// Each message's object and new-id arguments, in the order of its
// signature (libwayland takes them as writable arrays).
const wl_interface* kNoTypes[] = {nullptr, nullptr};
const wl_interface* kNewToken[] = {&kTokenInterface};
const wl_interface* kActivate[] = {nullptr, &wl_surface_interface};
const wl_interface* kSerial[] = {nullptr, &wl_seat_interface};
const wl_interface* kSurface[] = {&wl_surface_interface};

// xdg_activation_v1: destroy, get_activation_token, activate.
const wl_message kActivationRequests[] = {
    {"destroy", "", kNoTypes},
    {"get_activation_token", "n", kNewToken},
    {"activate", "so", kActivate},
};
const wl_interface kActivationInterface = {"xdg_activation_v1", 1, 3,
                                           kActivationRequests, 0, nullptr};

// xdg_activation_token_v1: set_serial, set_app_id, set_surface, commit,
// destroy; the one event, done.
const wl_message kTokenRequests[] = {
    {"set_serial", "uo", kSerial}, {"set_app_id", "s", kNoTypes}, {"set_surface", "o", kSurface},
    {"commit", "", kNoTypes},      {"destroy", "", kNoTypes},
};
const wl_message kTokenEvents[] = {{"done", "s", kNoTypes}};
const wl_interface kTokenInterface = {
    "xdg_activation_token_v1", 1, 5, kTokenRequests, 1, kTokenEvents};
constexpr uint32_t kGetActivationToken = 1;
constexpr uint32_t kCommit = 3;

struct Asked {
  wl_proxy* activation = nullptr;
  std::string token;
  bool done = false;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t /*version*/) {
  auto* asked = static_cast<Asked*>(data);
  if (std::strcmp(interface, kActivationInterface.name) == 0) {
    asked->activation =
        static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kActivationInterface, 1));
  }
}

void GlobalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

struct TokenListener {
  void (*done)(void* data, wl_proxy* token, const char* value);
};

void TokenDone(void* data, wl_proxy* /*token*/, const char* value) {
  auto* asked = static_cast<Asked*>(data);
  asked->token = value;
  asked->done = true;
}

const TokenListener kTokenListener = {TokenDone};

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
  wl_proxy* token = wl_proxy_marshal_flags(asked.activation, kGetActivationToken, &kTokenInterface,
                                           1, 0, nullptr);
  wl_proxy_add_listener(
      token, reinterpret_cast<void (**)()>(const_cast<TokenListener*>(&kTokenListener)), &asked);
  wl_proxy_marshal_flags(token, kCommit, nullptr, 1, 0);
  while (!asked.done && wl_display_dispatch(display) != -1) {
  }
  if (!asked.done) return 1;
  std::printf("%s\n", asked.token.c_str());
  wl_display_disconnect(display);
  return 0;
}
