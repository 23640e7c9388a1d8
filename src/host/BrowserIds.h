#pragma once

// Who may start the host: the add-on in browser/extension. Chromium derives its id from the
// manifest's "key" (the first 32 hex digits of the SHA-256 of the public key, 0-f written a-p);
// Firefox takes the id the manifest names.
namespace BrowserIds {

constexpr auto HostName = "org.torvane.link";
constexpr auto ChromiumExtensionId = "hcejojlaejehheddoolkdjcnmkfhcepi";
constexpr auto GeckoId = "link@torvane.org";

} // namespace BrowserIds
