// How the updater reaches the update server: the manifest in one piece, the
// package as a stream. Tests put fakes in its place.
#pragma once

#include <memory>
#include <string>

#include "http_client/http_get.hpp"

namespace update {

class Transport {
public:
    virtual ~Transport() = default;
    // The manifest, at most kMaxManifestBytes (redirects only over https).
    virtual http_client::HttpResponse get_manifest(const std::string& url) = 0;
    // The package: one GET asking for "application/octet-stream" and no
    // content coding, given up when nothing arrives for a while.
    virtual http_client::StreamOutcome get_package(const std::string& url,
                                                   const http_client::StreamHandlers& handlers) = 0;
};

// Over the platform's HTTP client. A non-empty `trusted_ca_file` (a PEM file)
// is the only certificate authority trusted (libcurl only; tests).
std::unique_ptr<Transport> http_transport(std::string user_agent, std::string trusted_ca_file = {});

}  // namespace update
