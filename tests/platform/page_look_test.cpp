// The page as users see it in the real window, at the window's first size
// (520 × 780) and its smallest (420 × 620): every screen the browser tests
// walk, driven through WebDriver. For each screen and state the contrast of
// every visible button's text is measured in the window's own screenshot (the
// engine may draw buttons its own way, which computed styles do not show); no
// element may stick out of the window sideways; icon buttons are 38 × 38 px
// and the header bar 48 px high. Measured in the screenshots too: the long
// balances, one line inside their card (also in a page 360 px wide), and the
// bound-e-mail check box at rest, hovered, focused and checked. Each screen's
// screenshot is kept under artifacts/screens/ in the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "base/json.h"
#include "platform/secret/secret_service_store.h"
#include "platform/support/screen_image.h"
#include "platform/support/webdriver_client.h"
#include "platform/support/window_focus.h"
#include "relay/session_store.h"
#include "shell/support/temp_dir.h"
#include "test_relay/customer_model.h"
#include "test_relay/test_relay.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::Box;
using testing::Image;

constexpr milliseconds kUiWait{20000};
constexpr const char* kDeviceId = "3e4f5a6b-7c8d-4e9f-a0b1-c2d3e4f5a6b7";
constexpr double kTextContrast = 4.5;
constexpr double kDisabledTextContrast = 3.0;
constexpr double kIconContrast = 3.0;
// A check box's edge against its ground, its mark against its fill, and its
// focus ring against the ground.
constexpr double kCheckBoxContrast = 3.0;
// Pixels that stand out this much from a card's ground are the amount's ink.
constexpr double kInkContrast = 2.0;
// One line of the amount is at most this many times its font size high.
constexpr double kOneLine = 1.3;
// How much narrower than its laid-out text the amount's ink may be (side
// bearings and the negative letter spacing after the last figure), in em.
constexpr double kInkShortfallEm = 0.2;
// The narrowest page the amount is measured in: the window stops at 420 px, so
// the page's root is narrowed inside it.
constexpr int kNarrowestPage = 360;
// The widest window that the stylesheet lays out narrow, as a 360 px one.
constexpr int kNarrowWindow = 480;
// Measures of the amount taken, kPaintPause apart, before the window must have
// painted what the page holds.
constexpr int kPaintAttempts = 10;
constexpr milliseconds kPaintPause{200};
// Tries at taking the display's focus for the focused check box.
constexpr int kFocusAttempts = 3;
constexpr const char* kTabKey = "\xEE\x80\x84";  // WebDriver's Tab, U+E004

// Balances as long as the relay sends them: the longest earlier issue, and
// fifteen figures with the dollar sign or with a currency code.
struct LongBalance {
  double amount;
  const char* unit;
  const char* shown;
};
constexpr LongBalance kLongBalances[] = {
    {98765432.19, "CNY", "98,765,432.19 CNY"},
    {9999999999999.99, "USD", "$9,999,999,999,999.99"},
    {9999999999999.99, "USDT", "9,999,999,999,999.99 USDT"},
};

struct Size {
  int width, height;
};
void PrintTo(const Size& size, std::ostream* out) { *out << size.width << "×" << size.height; }

// A button as the page lays it out: its box, its text's and its glyphs' boxes
// (in window pixels, after it was scrolled into view).
struct ButtonShape {
  std::string element, label, look;
  Box box, text, icon;
  bool has_text = false, has_icon = false, disabled = false;
};

Box box_of(const Json& j) {
  return {j.value("x", 0.0), j.value("y", 0.0), j.value("width", 0.0), j.value("height", 0.0)};
}

// Lists the visible buttons as element references.
constexpr const char* kVisibleButtons = R"(
  return [...document.querySelectorAll('button')].filter((el) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    return r.width >= 1 && r.height >= 1 && s.visibility !== 'hidden' && el.closest('[hidden]') === null;
  });)";

// Elements that stick out of the window sideways (those inside the two
// sideways scrollers excepted), and fixed dialogs taller than the window.
constexpr const char* kOverflow = R"(
  const inScroller = (el) => el.closest('.group-switcher, .usage-content') !== null && !el.matches('.group-switcher, .usage-content');
  const name = (el) => `${el.tagName}.${el.className?.baseVal ?? el.className}`;
  const wide = [...document.querySelectorAll('body *')].filter((el) => {
    if (inScroller(el)) return false;
    const box = el.getBoundingClientRect();
    return box.width > 0 && (box.left < -0.5 || box.right > window.innerWidth + 0.5);
  }).map(name);
  const tall = [...document.querySelectorAll('.confirmation-modal, .access-modal, .tour-card')].filter((el) => {
    const box = el.getBoundingClientRect();
    return box.top < -0.5 || box.bottom > window.innerHeight + 0.5;
  }).map(name);
  return { wide, tall, scrolls: document.documentElement.scrollWidth > window.innerWidth };)";

constexpr const char* kSizesOf = R"(
  const box = (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; };
  const header = document.querySelector('.app-header');
  return {
    icons: [...document.querySelectorAll('.icon-button')].filter((el) => el.getBoundingClientRect().width > 0)
      .map((el) => ({ label: el.getAttribute('aria-label'), box: box(el) })),
    header: header ? box(header) : null,
    headerButtons: header ? [...header.querySelectorAll('button')].map(box) : [],
  };)";

constexpr const char* kBoxOf = R"(
  const r = arguments[0].getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };)";

// The usage card and what lies round its amount, in window pixels.
constexpr const char* kAmountLayout = R"(
  const box = (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; };
  const card = document.querySelector('section.usage-summary');
  const amount = card.querySelector('h1');
  const text = document.createRange();
  text.selectNodeContents(amount);
  return {
    card: box(card), text: box(text), label: box(card.querySelector('.section-label')),
    button: box(card.querySelector('.icon-button')), next: box(card.querySelector('.usage-meter, .usage-meta')),
    size: parseFloat(getComputedStyle(amount).fontSize), clipped: amount.scrollWidth > amount.clientWidth,
    shown: amount.textContent,
  };)";

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class PageLookTest : public ::testing::TestWithParam<Size> {
 protected:
  void SetUp() override {
    if (auto missing = testing::missing_window_services()) FAIL() << *missing;
#if !VELLORAN_TEST_BUILD
    GTEST_SKIP() << "needs a test build (VELLORAN_TEST_BUILD) to trust the test relay's root";
#endif
    artifacts_ = fs::path(VELLORAN_BINARY_DIR) / "artifacts" / "screens";
    fs::create_directories(artifacts_);
    // The same measure of a button as the Chromium checks use.
    std::ifstream in(fs::path(VELLORAN_SOURCE_DIR) / "ui" / "browser" / "button-shape.mjs");
    std::string module((std::istreambuf_iterator<char>(in)), {});
    size_t exported = module.find("export function");
    ASSERT_NE(exported, std::string::npos) << "ui/browser/button-shape.mjs is missing";
    shape_script_ = module.erase(exported, 7) + "\nreturn buttonShape(arguments[0]);";
  }

  void TearDown() override {
    if (!account_id_.empty()) {
      SecretServiceStore keyring;
      SessionStore sessions(keyring);
      // Best effort: a session left behind only takes a keyring entry.
      if (auto entry = sessions.session_entry(account_id_); entry.ok()) (void)sessions.delete_session_credential(*entry);
    }
  }

  std::map<std::string, std::string> program_env(const fs::path& root) const {
    return testing::isolated_program_env((root / "home").string(), (root / "data").string(),
                                         (root / "codex").string(),
                                         relay_ ? (root / "relay-root.pem").string() : "");
  }

  // Starts the program in a fresh folder (seeded by `seed`) at `size`.
  void start(Size size, const std::function<void(const fs::path&)>& seed) {
    root_ = std::make_unique<testing::TempDir>();
    fs::create_directories(root_->path() / "home");
    if (relay_) write_file(root_->path() / "relay-root.pem", relay_->ca_pem());
    seed(root_->path());
    driver_.reset();
    driver_ = std::make_unique<testing::WebDriverClient>();
    std::optional<std::string> started = driver_->start(VELLORAN_APP_BINARY, program_env(root_->path()));
    ASSERT_FALSE(started) << *started;
    size_ = size;
    // The window's frame may differ from the page's viewport; grow it by the difference.
    int width = size.width, height = size.height;
    for (int attempt = 0; attempt < 3; ++attempt) {
      driver_->set_window_size(width, height);
      auto inner = driver_->wait_for("return [window.innerWidth, window.innerHeight];", kUiWait);
      ASSERT_TRUE(inner);
      int dw = size.width - (*inner)[0].get<int>(), dh = size.height - (*inner)[1].get<int>();
      if (dw == 0 && dh == 0) return;
      width += dw;
      height += dh;
    }
    Json inner = driver_->execute("return [window.innerWidth, window.innerHeight];");
    FAIL() << "the page never got " << size.width << "×" << size.height << ": " << inner.dump();
  }

  // Waits for `script` to hold; when it never does, keeps what the window
  // showed instead beside the screens.
  void wait(const std::string& script, const std::string& what) {
    if (driver_->wait_for(script, kUiWait)) return;
    if (std::optional<Image> image = shot()) write_file(artifacts_ / ("never-shown-" + std::to_string(size_.width) + ".png"), image->png);
    FAIL() << "never: " << what << "; the page: "
           << driver_->execute("return document.body.innerText.slice(0, 400);").dump();
  }

  void click(const std::string& css) {
    std::optional<std::string> element = driver_->find(css, kUiWait);
    ASSERT_TRUE(element) << "never shown: " << css;
    Json scrolled = driver_->execute("arguments[0].scrollIntoView({ block: 'center' }); return true;",
                                     Json::array({testing::WebDriverClient::element_ref(*element)}));
    Json clicked = driver_->click(*element);
    ASSERT_TRUE(clicked.is_null()) << css << ": " << clicked.dump();
  }

  void click_text(const std::string& text) {
    click_xpath("//button[normalize-space()='" + text + "']");
  }

  void click_xpath(const std::string& xpath) {
    std::optional<std::string> element = driver_->find_xpath(xpath, kUiWait);
    ASSERT_TRUE(element) << "never shown: " << xpath;
    Json clicked = driver_->click(*element);
    ASSERT_TRUE(clicked.is_null()) << xpath << ": " << clicked.dump();
  }

  void type_into(const std::string& xpath, const std::string& text) {
    std::optional<std::string> element = driver_->find_xpath(xpath, kUiWait);
    ASSERT_TRUE(element) << "never shown: " << xpath;
    ASSERT_TRUE(driver_->type(*element, text).is_null());
  }

  std::optional<Image> shot() {
    std::optional<std::string> png = driver_->screenshot();
    if (!png) return std::nullopt;
    return testing::image_from_base64_png(*png);
  }

  // The pointer over a spot of the page's margin, where it hovers nothing.
  void pointer_away() {
    driver_->perform(Json::array({{{"type", "pointer"},
                                   {"id", "mouse"},
                                   {"parameters", {{"pointerType", "mouse"}}},
                                   {"actions", Json::array({{{"type", "pointerMove"}, {"x", 2}, {"y", 2}}})}}}));
  }

  Json pointer(const Json& steps) {
    return driver_->perform(Json::array(
        {{{"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}}, {"actions", steps}}}));
  }

  // Measures one button's text (or, with none, its glyph) in the window's
  // pixels and expects the contrast for its state.
  void expect_readable(const ButtonShape& button, const std::string& state) {
    std::optional<Image> image = shot();
    ASSERT_TRUE(image) << "no screenshot";
    bool text = button.has_text;
    if (!text && !button.has_icon) return;
    std::optional<testing::TextContrast> measured =
        testing::measure_text(*image, text ? button.text : button.icon, button.box);
    if (!measured) return;  // scrolled out of reach: another state shows it
    double needed = button.disabled ? kDisabledTextContrast : text ? kTextContrast : kIconContrast;
    EXPECT_GE(measured->ratio, needed) << screen_ << " " << size_.width << "×" << size_.height << ": "
                                       << (text ? "text" : "glyph") << " of \"" << button.label << "\" ("
                                       << state << ") " << testing::describe(measured->ink) << " on "
                                       << testing::describe(measured->ground);
    if (!text) return;
    ++measured_;
  }

  // Scrolls the button into the middle of the window, lets the window draw
  // it there, and measures it.
  std::optional<ButtonShape> shape_of(const std::string& element) {
    Json arg = Json::array({testing::WebDriverClient::element_ref(element)});
    driver_->execute("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest', behavior: 'instant' }); return true;",
                     arg);
    std::this_thread::sleep_for(milliseconds(150));
    Json j = driver_->execute(shape_script_, arg);
    // Gone meanwhile, or under another layer (a dialog, the tour's mask).
    if (!j.is_object() || !j.contains("box") || j.value("covered", true)) return std::nullopt;
    ButtonShape b;
    b.element = element;
    b.label = j.value("label", "");
    b.look = j.value("look", "");
    b.box = box_of(j["box"]);
    b.has_text = j["text"].is_object();
    b.has_icon = j["icon"].is_object();
    if (b.has_text) b.text = box_of(j["text"]);
    if (b.has_icon) b.icon = box_of(j["icon"]);
    b.disabled = j.value("disabled", false);
    return b;
  }

  void press(const std::string& key) {
    Json pressed = driver_->perform(Json::array({{{"type", "key"},
                                                  {"id", "keyboard"},
                                                  {"actions", Json::array({{{"type", "keyDown"}, {"value", key}},
                                                                           {{"type", "keyUp"}, {"value", key}}})}}}));
    ASSERT_TRUE(pressed.is_null()) << pressed.dump();
  }

  std::string size_tag() const { return std::to_string(size_.width) + "x" + std::to_string(size_.height); }

  // The usage card's amount as drawn: measured in the window's pixels between
  // its label and the line below it, left of the refresh button, its ink is one
  // line high, lies inside the card and is as wide as its whole text. The page
  // may hold the new text a few frames before the window paints it (or before
  // the amount has stepped its size down), so the measure is taken again until
  // the drawing matches, within kPaintAttempts.
  void check_amount(const std::string& tag) {
    SCOPED_TRACE(tag);
    driver_->execute("document.querySelector('section.usage-summary').scrollIntoView({ block: 'center' }); return true;");
    Json j;
    std::optional<Box> ink;
    Box card, text, button;
    double size = 0;
    for (int attempt = 0; attempt < kPaintAttempts; ++attempt) {
      std::this_thread::sleep_for(kPaintPause);
      j = driver_->execute(kAmountLayout);
      ASSERT_TRUE(j.is_object()) << j.dump();
      std::optional<Image> image = shot();
      ASSERT_TRUE(image);
      write_file(artifacts_ / (tag + ".png"), image->png);
      card = box_of(j["card"]);
      text = box_of(j["text"]);
      button = box_of(j["button"]);
      Box label = box_of(j["label"]), next = box_of(j["next"]);
      size = j.value("size", 0.0);
      double top = label.y + label.height + 1;
      Box region{card.x + 1, top, button.x - card.x - 2, next.y - top - 1};
      ink = testing::ink_extent(*image, region, kInkContrast);
      if (ink && ink->height <= kOneLine * size && ink->width >= text.width - kInkShortfallEm * size) break;
    }
    ASSERT_TRUE(ink) << "no amount drawn: " << j.dump();
    std::string shown = j.value("shown", "");
    EXPECT_LE(ink->height, kOneLine * size) << shown << " takes more than one line at " << size << " px";
    EXPECT_GE(ink->x, card.x + 1) << shown;
    EXPECT_LE(ink->x + ink->width, button.x) << shown << " runs into the refresh button";
    EXPECT_GE(ink->width, text.width - kInkShortfallEm * size) << shown << " is not drawn whole";
    EXPECT_EQ(j["clipped"], false) << shown << " is cut at " << size << " px";
  }

  // The bound-e-mail box of the form under `scope`, measured in the window's
  // pixels at rest, hovered, focused from the keyboard and checked; the space
  // bar ticks it and a click on its label unticks it, each showing or hiding
  // the e-mail field.
  void check_check_box(const std::string& scope, const std::string& name) {
    SCOPED_TRACE(name);
    std::optional<std::string> element = driver_->find(scope + " .access-check input[type=checkbox]", kUiWait);
    ASSERT_TRUE(element) << "no check box in " << scope;
    Json ref = testing::WebDriverClient::element_ref(*element);
    Json arg = Json::array({ref});
    ASSERT_EQ(driver_->execute("return arguments[0].checked;", arg), false);
    std::string tag = name + "-" + size_tag() + "-check-box-";
    auto measure = [&](const std::string& state) -> std::optional<testing::CheckBoxLook> {
      driver_->execute("arguments[0].scrollIntoView({ block: 'center' }); return true;", arg);
      std::this_thread::sleep_for(milliseconds(200));
      Box box = box_of(driver_->execute(kBoxOf, arg));
      std::optional<Image> image = shot();
      if (!image) return std::nullopt;
      write_file(artifacts_ / (tag + state + ".png"), image->png);
      return testing::measure_check_box(*image, box);
    };
    auto expect_edge = [&](const std::optional<testing::CheckBoxLook>& look, const std::string& state) {
      ASSERT_TRUE(look) << state << ": not measured";
      EXPECT_GE(look->edge, kCheckBoxContrast) << state << ": edge " << testing::describe(look->edge_ink) << " on "
                                               << testing::describe(look->ground);
    };

    pointer_away();
    expect_edge(measure("at-rest"), "at rest");
    ASSERT_TRUE(pointer(Json::array({{{"type", "pointerMove"}, {"origin", ref}, {"x", 0}, {"y", 0}}})).is_null());
    expect_edge(measure("hovered"), "hovered");
    pointer_away();

    // Focused from the keyboard in the active window: Tab from the card-code
    // field before it. A test running beside this one may take the display's
    // focus meanwhile; then the step is taken again.
    std::optional<testing::CheckBoxLook> focused;
    for (int attempt = 0; attempt < kFocusAttempts; ++attempt) {
      ASSERT_TRUE(testing::focus_window_of(driver_->driver_pid())) << "no window to focus";
      if (!driver_->wait_for("return document.hasFocus();", kUiWait)) continue;
      driver_->execute("arguments[0].closest('fieldset').querySelector('input').focus(); return true;", arg);
      ASSERT_NO_FATAL_FAILURE(press(kTabKey));
      ASSERT_EQ(driver_->execute("return document.activeElement === arguments[0];", arg), true);
      focused = measure("focused");
      if (driver_->execute("return document.hasFocus();") == true) break;
    }
    expect_edge(focused, "focused");
    if (focused) {
      EXPECT_GE(focused->ring, kCheckBoxContrast) << "focus ring " << testing::describe(focused->ring_colour)
                                                  << " on " << testing::describe(focused->ground);
    }

    ASSERT_NO_FATAL_FAILURE(press(" "));
    EXPECT_EQ(driver_->execute("return arguments[0].checked;", arg), true);
    ASSERT_NO_FATAL_FAILURE(wait("return !!document.querySelector(\"" + scope + " input[type=email]\");",
                                 "the e-mail field after ticking"));
    driver_->execute("arguments[0].blur(); return true;", arg);
    std::optional<testing::CheckBoxLook> checked = measure("checked");
    expect_edge(checked, "checked");
    if (checked) {
      EXPECT_GE(checked->mark, kCheckBoxContrast) << "mark " << testing::describe(checked->mark_ink) << " on "
                                                  << testing::describe(checked->fill);
    }

    ASSERT_NO_FATAL_FAILURE(click(scope + " label.access-check"));
    EXPECT_EQ(driver_->execute("return arguments[0].checked;", arg), false);
    ASSERT_NO_FATAL_FAILURE(wait("return !document.querySelector(\"" + scope + " input[type=email]\");",
                                 "no e-mail field after unticking"));
    pointer_away();
  }

  // Checks the screen as it stands and keeps its screenshots: every visible
  // button readable at rest, focused, hovered and pressed (or disabled).
  void check_screen(const std::string& name) {
    SCOPED_TRACE(name);
    screen_ = name;
    std::string tag = name + "-" + std::to_string(size_.width) + "x" + std::to_string(size_.height);
    ASSERT_TRUE(driver_->wait_for("return document.fonts.status === 'loaded';", kUiWait));
    // Let transitions and the first layout settle.
    std::this_thread::sleep_for(milliseconds(400));
    pointer_away();
    driver_->execute("window.scrollTo(0, 0); return true;");
    std::optional<Image> top = shot();
    ASSERT_TRUE(top);
    write_file(artifacts_ / (tag + ".png"), top->png);
    driver_->execute("window.scrollTo(0, document.documentElement.scrollHeight); return true;");
    if (driver_->execute("return window.scrollY > 0;") == true) {
      std::optional<Image> end = shot();
      ASSERT_TRUE(end);
      write_file(artifacts_ / (tag + "-end.png"), end->png);
    }

    Json overflow = driver_->execute(kOverflow);
    EXPECT_EQ(overflow["wide"], Json::array()) << tag;
    EXPECT_EQ(overflow["tall"], Json::array()) << tag;
    EXPECT_EQ(overflow["scrolls"], false) << tag;

    Json sizes = driver_->execute(kSizesOf);
    for (const Json& icon : sizes["icons"]) {
      EXPECT_EQ(icon["box"]["width"], 38) << tag << " " << icon["label"];
      EXPECT_EQ(icon["box"]["height"], 38) << tag << " " << icon["label"];
    }
    if (sizes["header"].is_object()) {
      Box header = box_of(sizes["header"]);
      EXPECT_EQ(header.height, 48) << tag;
      for (const Json& j : sizes["headerButtons"]) {
        Box b = box_of(j);
        EXPECT_TRUE(b.y >= header.y && b.y + b.height <= header.y + header.height) << tag << " " << j.dump();
      }
    }

    Json buttons = driver_->execute(kVisibleButtons);
    ASSERT_TRUE(buttons.is_array()) << buttons.dump();
    for (const Json& ref : buttons) {
      std::optional<std::string> element = testing::WebDriverClient::element_id(ref);
      if (!element) continue;
      pointer_away();
      std::optional<ButtonShape> button = shape_of(*element);
      if (!button) continue;
      SCOPED_TRACE(button->label);
      expect_readable(*button, "at rest");
      if (button->disabled) continue;
      // The same button in the same look was already tried in every state on
      // an earlier screen.
      if (!tried_.insert(button->label + "|" + button->look).second) continue;
      Json arg = Json::array({testing::WebDriverClient::element_ref(*element)});
      driver_->execute("arguments[0].focus(); return true;", arg);
      expect_readable(*button, "focused");
      driver_->execute("arguments[0].blur(); return true;", arg);
      Json over = {{"type", "pointerMove"}, {"origin", ref}, {"x", 0}, {"y", 0}};
      if (!pointer(Json::array({over})).is_null()) continue;  // covered by another layer
      std::this_thread::sleep_for(milliseconds(150));
      expect_readable(*button, "hovered");
      // Pressed: the button held down, then the pointer leaves before it is
      // let go, so that nothing is clicked.
      pointer(Json::array({{{"type", "pointerDown"}, {"button", 0}}}));
      std::this_thread::sleep_for(milliseconds(150));
      expect_readable(*button, "pressed");
      pointer(Json::array({{{"type", "pointerMove"}, {"x", 2}, {"y", 2}}, {{"type", "pointerUp"}, {"button", 0}}}));
      driver_->release_actions();
    }
    driver_->execute("document.activeElement?.blur(); window.scrollTo(0, 0); return true;");
  }

  fs::path artifacts_;
  std::string shape_script_;
  std::set<std::string> tried_;
  std::unique_ptr<testing::TempDir> root_;
  std::unique_ptr<test_relay::TestRelay> relay_;
  std::unique_ptr<testing::WebDriverClient> driver_;
  std::string account_id_;
  Size size_{};
  std::string screen_;
  int measured_ = 0;
};

// A first start: the sign-in screen in each of its three modes, the chosen
// tab held under the pointer too.
TEST_P(PageLookTest, SignInScreens) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam(), [](const fs::path&) {}));
  ASSERT_NO_FATAL_FAILURE(wait("return !!document.querySelector('.access-tabs');", "the sign-in form"));
  ASSERT_NO_FATAL_FAILURE(check_screen("sign-in-activate"));
  ASSERT_NO_FATAL_FAILURE(click_text("已有账号登录"));
  ASSERT_NO_FATAL_FAILURE(check_screen("sign-in-login"));
  ASSERT_NO_FATAL_FAILURE(click_text("原卡密重新登录"));
  ASSERT_NO_FATAL_FAILURE(check_screen("sign-in-restore"));
  ASSERT_NO_FATAL_FAILURE(check_check_box(".activation-panel", "sign-in-restore"));
  EXPECT_GT(measured_, 0);
}

// A stored account on the loopback test relay, with its session in the
// keyring: the product tour's first step, the top-up screen, the workspace
// with every panel open and a long balance, the e-mail binding form, the Codex
// confirmation dialog and the re-login dialog.
TEST_P(PageLookTest, AccountScreensFromTheTestRelay) {
  // One account per window size, so that both sizes can run at once.
  const std::string account_id = "7c1d2e3f-4a5b-4c6d-8e9f-0a1b2c3d0" + std::to_string(GetParam().width);
  test_relay::TestRelayOptions options;
  options.https = true;
  auto started = test_relay::TestRelay::start(options);
  ASSERT_TRUE(started.ok()) << started.error();
  relay_ = std::move(started.value());
  relay_->model().set_data("v1/usage", Json{{"mode", "balance"},
                                           {"isValid", true},
                                           {"balance", 98765432.19},
                                           {"remaining", 98765432.19},
                                           {"unit", "CNY"}});
  Json profile{{"id", 1001},
               {"username", "customer"},
               {"email", "customer@qq.com"},
               {"email_verified", false},
               {"binding_required", false},
               {"can_bind_email", true}};
  relay_->script("GET", "api/v1/customer/me",
                 test_relay::ScriptedResponse::json(200, Json{{"code", 0}, {"data", profile}}), 1000);
  std::string base = relay_->base_url();
  while (!base.empty() && base.back() == '/') base.pop_back();

  test_relay::CustomerAccount account = relay_->model().account();
  CustomerSession session;
  session.base_url = base;
  session.access_token = account.access_token;
  session.refresh_token = account.refresh_token;
  session.api_key = account.api_key;
  SecretServiceStore keyring;
  SessionStore sessions(keyring);
  ASSERT_TRUE(sessions.save_customer_session(account_id, session).ok());
  account_id_ = account_id;

  auto seed = [&](const fs::path& root) {
    Json record{{"id", account_id},
                {"activationId", account_id},
                {"name", "客户账号"},
                {"plan", "已激活"},
                {"status", "可用"},
                {"relayUrl", base + "/v1"},
                {"usage", {{"quota", 0}, {"used", 0}, {"hasQuota", false}, {"unit", "USD"}, {"updatedAt", ""}}},
                {"details", Json::array()},
                {"trace", {{"ip", "--"}, {"location", "--"}, {"tls", "TLS"}}}};
    Json store{{"accounts", Json::array({record})}, {"device-id", kDeviceId}};
    fs::path folder = root / "data" / "com.vantiro.customer";
    write_file(folder / "customer-session.json", store.dump());
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    write_file(root / "codex" / "config.toml", "model = \"gpt-5\"\n");
  };

  ASSERT_NO_FATAL_FAILURE(start(GetParam(), seed));
  ASSERT_NO_FATAL_FAILURE(wait("return !!document.querySelector('.tour-card');", "the product tour"));
  ASSERT_NO_FATAL_FAILURE(check_screen("tour-first-step"));
  ASSERT_NO_FATAL_FAILURE(click("button.tour-skip"));
  ASSERT_NO_FATAL_FAILURE(wait("return !document.querySelector('.tour-card');", "the tour closed"));
  ASSERT_NO_FATAL_FAILURE(check_screen("top-up"));

  ASSERT_NO_FATAL_FAILURE(click("button.open-workspace"));
  ASSERT_NO_FATAL_FAILURE(wait("const h = document.querySelector('section.usage-summary h1');"
                               "return !!h && h.textContent.includes('98,765,432.19');",
                               "the long balance"));
  ASSERT_NO_FATAL_FAILURE(wait("return !!document.querySelector('.group-switcher button');", "the key groups"));
  ASSERT_NO_FATAL_FAILURE(check_screen("workspace"));

  // Each long balance on one line inside its card; at the smallest window also
  // in a page narrower than the window can be.
  for (size_t i = 0; i < std::size(kLongBalances); ++i) {
    const LongBalance& balance = kLongBalances[i];
    if (i > 0) {
      relay_->model().set_data("v1/usage", Json{{"mode", "balance"},
                                               {"isValid", true},
                                               {"balance", balance.amount},
                                               {"remaining", balance.amount},
                                               {"unit", balance.unit}});
      ASSERT_NO_FATAL_FAILURE(click("button[aria-label='刷新用量']"));
    }
    ASSERT_NO_FATAL_FAILURE(wait(std::string("return document.querySelector('section.usage-summary h1').textContent === '") +
                                     balance.shown + "';",
                                 balance.shown));
    std::string tag = std::string("balance-") + balance.unit + "-" + size_tag();
    ASSERT_NO_FATAL_FAILURE(check_amount(tag));
    if (size_.width <= kNarrowWindow) {
      driver_->execute("document.documentElement.style.width = '" + std::to_string(kNarrowestPage) + "px'; return true;");
      ASSERT_NO_FATAL_FAILURE(check_amount(std::string("balance-") + balance.unit + "-" +
                                           std::to_string(kNarrowestPage) + "-wide"));
      driver_->execute("document.documentElement.style.width = ''; return true;");
    }
  }
  pointer_away();

  ASSERT_NO_FATAL_FAILURE(click("button.notification-button"));
  ASSERT_NO_FATAL_FAILURE(click("button.my-account-toggle"));
  ASSERT_NO_FATAL_FAILURE(click("button.usage-toggle"));
  ASSERT_NO_FATAL_FAILURE(wait("return [...document.querySelectorAll('button')]"
                               ".some((b) => b.textContent.includes('绑定 QQ 邮箱'));",
                               "the binding button"));
  ASSERT_NO_FATAL_FAILURE(wait("return !!document.querySelector('.usage-row');", "the usage rows"));
  ASSERT_NO_FATAL_FAILURE(check_screen("workspace-panels"));

  ASSERT_NO_FATAL_FAILURE(click_xpath("//button[contains(normalize-space(),'绑定 QQ 邮箱')]"));
  ASSERT_NO_FATAL_FAILURE(wait("return !!document.querySelector('.my-account .account-access');", "the binding form"));
  ASSERT_NO_FATAL_FAILURE(check_screen("workspace-binding"));
  ASSERT_NO_FATAL_FAILURE(click_xpath("//section[contains(@class,'my-account')]//button[normalize-space()='取消']"));

  ASSERT_NO_FATAL_FAILURE(wait("const b = document.querySelector('button.codex-apply'); return !!b && !b.disabled;",
                               "a usable apply button"));
  ASSERT_NO_FATAL_FAILURE(click("button.codex-apply"));
  ASSERT_NO_FATAL_FAILURE(wait("return !!document.querySelector('.confirmation-modal');", "the Codex dialog"));
  ASSERT_NO_FATAL_FAILURE(check_screen("codex-confirm"));
  ASSERT_NO_FATAL_FAILURE(click("button.modal-cancel"));
  ASSERT_NO_FATAL_FAILURE(wait("return !document.querySelector('.confirmation-modal');", "the dialog closed"));

  ASSERT_NO_FATAL_FAILURE(click("button.relogin-button"));
  ASSERT_NO_FATAL_FAILURE(wait("return !!document.querySelector('section.access-modal');", "the re-login dialog"));
  ASSERT_NO_FATAL_FAILURE(check_screen("relogin"));
  ASSERT_NO_FATAL_FAILURE(click_xpath("//section[contains(@class,'access-modal')]//nav//button[normalize-space()='原卡密重新登录']"));
  ASSERT_NO_FATAL_FAILURE(check_screen("relogin-restore"));
  ASSERT_NO_FATAL_FAILURE(check_check_box("section.access-modal", "relogin-restore"));
  EXPECT_GT(measured_, 0);
  // Every call went to the loopback relay and none came back refused.
  for (const auto& r : relay_->requests()) EXPECT_TRUE(r.tls) << r.endpoint;
}

// The window's first size and its smallest.
INSTANTIATE_TEST_SUITE_P(WindowSizes, PageLookTest, ::testing::Values(Size{520, 780}, Size{420, 620}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace velloran
