// Texts kept once per process and shared by every record that holds them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarvel_routing/support/interned_text.hpp"

using tarvel_routing::InternedText;

TEST(InternedText, EqualTextsShareOneCopyAndDistinctTextsStayApart) {
    std::string built = "resid";
    built += "ential";
    const InternedText a("residential");
    const InternedText b(built);
    const InternedText c(std::string_view("residential_link").substr(0, 11));
    EXPECT_EQ(a.view().data(), b.view().data());
    EXPECT_EQ(a.view().data(), c.view().data());
    EXPECT_EQ(b.str(), "residential");

    const InternedText other("primary");
    EXPECT_NE(other.view().data(), a.view().data());
    EXPECT_EQ(other.view(), "primary");
    EXPECT_EQ(InternedText().view(), "");
    EXPECT_EQ(InternedText(std::string_view("a\0b", 3)).view(), std::string_view("a\0b", 3));

    // As an optional field of a record, assigned from texts as a string field would be.
    std::optional<InternedText> field = "CH";
    EXPECT_TRUE(field == std::string_view("CH"));
    const std::optional<std::string_view> viewed = field;
    EXPECT_EQ(viewed, "CH");
}
