#include <gtest/gtest.h>

#include "support/open_link.hpp"

namespace support {
namespace {

TEST(OpenLink, OnlyPlainHttpsAddressesAreOpened) {
    const std::string nul("https://a.example/\0https://b.example", 36);
    const struct {
        std::string address;
        bool allowed;
    } cases[] = {
        {"https://example.com/a?b=1&c=%20x#frag", true},
        {"https://exemplo.com.br/ação", true},
        {"https://a.example/\x01\x7f", true},  // other control characters pass
        {"https://", true},
        {"http://example.com", false},
        {"HTTPS://example.com", false},
        {"Https://example.com", false},
        {" https://example.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/a\tb", false},
        {"https://example.com/a\nb", false},
        {"https://example.com/a\rb", false},
        {"https://example.com/a\xC2\xA0" "b", false},       // U+00A0
        {"https://example.com/a\xE3\x80\x80" "b", false},   // U+3000
        {"https://example.com/a\xE2\x80\xA8" "b", false},   // U+2028
        {"https://example.com/\xC2\x85", false},            // U+0085
        {"https://example.com/\"x\"", false},
        {nul, false},
        {"https://example.com/\xff", false},
        {"https://example.com/\xC3", false},
        {"https://example.com/\xED\xA0\x80", false},        // a surrogate
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(link_address_allowed(c.address), c.allowed) << c.address;
}

TEST(OpenLink, ARefusedAddressIsNamedUnchanged) {
    auto r = open_link("http://example.com/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "endereço recusado: http://example.com/x");
}

}  // namespace
}  // namespace support
