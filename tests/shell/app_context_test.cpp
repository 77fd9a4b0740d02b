/*
 * Checks that build_app_context assembles the compiled-in configuration: product and identifier,
 * main window size and limits, policy length, and the package version parsed from kVersionText. It
 * also checks the asset table address and a 4096-byte window icon. A version text that does not
 * parse must make parse_semantic_version and build_app_context both fail. Fixed pixels of
 * default_window_icon are sampled against the icon's colours.
 */
#include "shell/app_context.h"

#include <gtest/gtest.h>

#include "shell/app_identity.h"
#include "shell/window_icon.h"

namespace velloran {
namespace {

TEST(AppContextTest, HoldsTheCompiledInConfiguration) {
  Result<AppContext> context = build_app_context(embedded_assets(), kVersionText);
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->product_name, "Velloran");
  EXPECT_EQ(context->identifier, "com.vantiro.customer");
  EXPECT_EQ(context->window.label, "main");
  EXPECT_EQ(context->window.title, "Velloran");
  EXPECT_EQ(context->window.page_path, "/index.html");
  EXPECT_EQ(context->window.width, 520);
  EXPECT_EQ(context->window.height, 780);
  EXPECT_EQ(context->window.min_width, 420);
  EXPECT_EQ(context->window.min_height, 620);
  EXPECT_EQ(context->content_security_policy.size(), 127u);
  EXPECT_EQ(context->package.name, "Velloran");
  EXPECT_EQ(context->package.version.major, 0u);
  EXPECT_EQ(context->package.version.minor, 4u);
  EXPECT_EQ(context->package.version.patch, 0u);
  EXPECT_EQ(context->package.authors, "");
  EXPECT_EQ(context->package.description, "Velloran desktop client");
  EXPECT_EQ(context->package.package_name, "velloran");
  // The context refers to the shared embedded table by address rather than holding a copy of it.
  EXPECT_EQ(context->assets, &embedded_assets());
  // 4096 bytes are 32 × 32 pixels of 4 bytes each, matching the indexing in the icon test.
  EXPECT_EQ(context->window_icon.size(), 4096u);
}

TEST(AppContextTest, VersionTextMustParse) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Only three dot-separated decimal numbers are accepted, with no leading zero, sign or trailing
  // space, and each must fit its field; an oversized first number fails.
  const Case cases[] = {{"0.4.0", true},   {"10.20.30", true}, {"0.4", false},  {"0.4.0.1", false},
                        {"0.4.x", false},  {"01.4.0", false},  {"-1.4.0", false}, {"", false},
                        {"0.4.0 ", false}, {"99999999999999999999.0.0", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(parse_semantic_version(c.text).ok(), c.ok) << c.text;
    EXPECT_EQ(build_app_context(embedded_assets(), c.text).ok(), c.ok) << c.text;
  }
}

TEST(WindowIconTest, FollowsTheDesign) {
  auto icon = default_window_icon();
  auto pixel = [&](int x, int y) {
    // Row-major RGBA, so pixel (16, 2) starts at byte (2 × 32 + 16) × 4 = 320.
    const uint8_t* p = &icon[(y * 32 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "rounded corner is transparent";
  EXPECT_EQ(pixel(16, 2), (std::array<int, 4>{0x10, 0x19, 0x1D, 255})) << "background";
  EXPECT_EQ(pixel(16, 16), (std::array<int, 4>{0xE9, 0xEF, 0xED, 255})) << "plus";
  EXPECT_EQ(pixel(16, 6), (std::array<int, 4>{0x83, 0xD3, 0xBC, 255})) << "ring";
  EXPECT_EQ(pixel(12, 12), (std::array<int, 4>{0x10, 0x19, 0x1D, 255})) << "inside the ring, off the plus";
}

}  // namespace
}  // namespace velloran
