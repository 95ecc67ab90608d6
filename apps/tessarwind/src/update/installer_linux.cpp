// Linux: updates are found, downloaded and checked, never installed.
#include "update/installer.hpp"

namespace update {

namespace {

class KeepOnly final : public Installer {
public:
    bool runs_installers() const override { return false; }
    support::Result<void, std::string> start(const std::filesystem::path&, const support::File&, PackageKind) override {
        return support::err(std::string("no Linux a instalação é manual"));
    }
};

}  // namespace

std::unique_ptr<Installer> platform_installer(std::function<std::uintptr_t()>) { return std::make_unique<KeepOnly>(); }

std::string_view platform_package_key() { return "linux-x86_64"; }

}  // namespace update
