// The real window under Xvfb: the embedded page, the bridge, the navigation
// rules and the link interceptor, in process, with a test command table.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/main_window.h"
#include "platform/support/gtk_loop.h"
#include "app/core_file_names.h"
#include "app/window_options.h"
#include "shell/app_identity.h"
#include "shell/support/temp_dir.h"

namespace velloran {
namespace {

using testing::run_page_script;
using testing::spin_for;
using testing::spin_until;

// The bytes of `path`, or nothing when it cannot be read.
std::string read_file_or_empty(const std::filesystem::path& path) {
  // A file that cannot be opened leaves the stream failed, so both iterators are at the end and
  // the result is empty.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets its own folder, command table, dispatcher and store. The members must stay in
// this order, because app_, dispatcher_, store_ and services_ are built from members declared
// above them.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::gtk_ready()) << "needs a display: run under scripts/with-services.sh";
    // get_usage echoes its arguments inside a fixed answer, so tests see what the page sent and in
    // what key order.
    table_.set_body("get_usage", [](const AppHandle&, const Json& args) {
      return CommandAnswer::resolve(R"({"success":true,"quota":1500.0,"args":)" + write_json(args) + "}");
    });
    // apply_codex_config records the thread it ran on and always rejects with a fixed text.
    table_.set_body("apply_codex_config", [this](const AppHandle&, const Json&) {
      codex_thread_ = std::this_thread::get_id();
      return CommandAnswer::reject_text("CODEX_CREDENTIAL_MISSING: 账号 API Key 为空。");
    });
  }

  void TearDown() override {
    // The window goes first, and the loop runs 50 ms so the events it queued are handled while the
    // rest of the fixture still exists.
    window_.reset();
    spin_for(50);
  }

  // Opens the window; `files` replaces the embedded page when given.
  void open(std::function<Result<PageFile>(std::string_view)> files = nullptr) {
    // The context comes from the embedded assets. The data folder is passed as a failed result, so
    // no data folder is used in tests.
    Result<AppContext> context = build_app_context(embedded_assets(), kVersionText);
    ASSERT_TRUE(context.ok());
    context_ = std::move(context.value());
    WindowOptions options = main_window_options(context_, services_, fail("no data folder in tests"));
    if (files) options.files = std::move(files);
    Result<std::unique_ptr<MainWindow>> window = MainWindow::create(std::move(options));
    ASSERT_TRUE(window.ok()) << window.error();
    window_ = std::move(window.value());
    // The unary plus turns the capture-less lambda into a plain function pointer that G_CALLBACK
    // accepts. loaded_ is set on WEBKIT_LOAD_FINISHED.
    g_signal_connect(window_->view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
                     }),
                     &loaded_);
    // Runs the GTK loop until the load-finished handler has fired, or fails the test.
    ASSERT_TRUE(spin_until([&] { return loaded_; })) << "page did not load";
  }

  std::string script(const std::string& body) {
    Result<std::string> result = run_page_script(window_->view(), body);
    // A failure comes back as text starting with error:, so it can never equal an expected JSON
    // answer.
    return result.ok() ? result.value() : "error: " + result.error();
  }

  // Runs `body` and gives the text of JSON.stringify(its result), as the page sees it.
  std::string page_json(const std::string& body) {
    // Wrapping body in an async arrow lets it use await and return. The script's result is the
    // stringified text, itself sent back as a JSON string, so it is parsed once to unwrap it. For
    // example, returning {a:1} comes back as "{\"a\":1}" and unwraps to {"a":1}.
    std::string out = script("const result = await (async () => { " + body + " })(); return JSON.stringify(result);");
    Result<Json> parsed = parse_json(out);
    // Anything that is not a JSON string, such as an error text, is returned unchanged.
    return parsed.ok() && parsed->is_string() ? parsed->get<std::string>() : out;
  }

  std::string uri() const { return webkit_web_view_get_uri(window_->view()); }

  testing::TempDir dir_;
  CommandTable table_;
  AppHandle app_{dir_.path()};
  Dispatcher dispatcher_{table_, app_};
  StoreService store_{dir_.path() / "app", core_file_names()};
  std::vector<std::string> opened_;
  // The opener records each URL instead of opening it, and reports success.
  PageServices services_{dispatcher_, store_, [this](const std::string& url) -> Status {
                           opened_.push_back(url);
                           return {};
                         }};
  AppContext context_;
  std::unique_ptr<MainWindow> window_;
  bool loaded_ = false;
  std::thread::id codex_thread_;
};

// A page of our own, served with the real policy.
std::function<Result<PageFile>(std::string_view)> test_page(std::string html) {
  // Only /index.html is served, with the real content security policy, so the policy acts as it
  // does on the embedded page. Every other path fails.
  return [html](std::string_view path) -> Result<PageFile> {
    if (path != "/index.html") return fail("no such file");
    return PageFile{"text/html; charset=utf-8", std::string(kContentSecurityPolicy), html};
  };
}

TEST_F(WindowTest, OpensWithTitleSizesAndIcon) {
  open();
  GtkWindow* window = window_->window();
  EXPECT_STREQ(gtk_window_get_title(window), "Velloran");
  EXPECT_TRUE(gtk_window_get_resizable(window));
  int width = 0, height = 0;
  ASSERT_TRUE(spin_until([&] {
    gtk_window_get_size(window, &width, &height);
    // The size may settle only after several loop turns, so it is polled until it reaches 520 by
    // 780.
    return width == 520 && height == 780;
  })) << width << "x" << height;
  GdkPixbuf* icon = gtk_window_get_icon(window);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);

  // Asking for 100 by 100 must leave the window at 420 by 620; the window does not go below that.
  gtk_window_resize(window, 100, 100);
  spin_for(300);
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 420);
  EXPECT_EQ(height, 620);
}

TEST_F(WindowTest, PageIsServedUnderTheLocalOrigin) {
  open();
  EXPECT_EQ(uri(), "velloran://localhost/index.html");
  // script gives results as JSON text, so strings keep their quotes.
  EXPECT_EQ(script("return location.origin"), "\"velloran://localhost\"");
  EXPECT_EQ(script("return typeof window.__VELLORAN__.invoke"), "\"function\"");
}

TEST_F(WindowTest, CommandRoundTripsThroughTheBridge) {
  open();
  // The page sees the command's keys in the command's order.
  EXPECT_EQ(page_json("return await window.__VELLORAN__.invoke('get_usage', {request: {accountId: 'a'}})"),
            R"({"success":true,"quota":1500,"args":{"request":{"accountId":"a"}}})");
  // No argument object: the command still gets one.
  EXPECT_EQ(script("return (await window.__VELLORAN__.invoke('get_usage')).args"), "{}");
}

TEST_F(WindowTest, RejectionsArriveAsBareStrings) {
  open();
  // Each rejection reaches the page's catch as a primitive string, not an Error, so typeof gives
  // string. The first three names are absent from the table, or unavailable, with a differently
  // cased name among them. The last is the test command's own rejection text.
  const std::pair<const char*, const char*> cases[] = {
      {"Get_usage", "\"string:Command Get_usage not found\""},
      {"get_usage_detail", "\"string:Command get_usage_detail not found\""},
      {"get_notifications", "\"string:Command get_notifications is not available in this build\""},
      {"apply_codex_config", "\"string:CODEX_CREDENTIAL_MISSING: 账号 API Key 为空。\""},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(script(std::string("try { await window.__VELLORAN__.invoke('") + name +
                     "', {request: {accountId: 'a'}}); return 'resolved'; } catch (e) { return typeof e + ':' + e; }"),
              expected);
  }
  // The command body recorded its thread. It must equal the test's thread, which runs the GTK
  // loop.
  EXPECT_EQ(codex_thread_, std::this_thread::get_id()) << "Codex commands run on the main thread";
}

TEST_F(WindowTest, ManyCallsEachGetOneAnswer) {
  open();
  // Forty calls are in flight at once, and each must resolve with its own arguments. Any mixing of
  // answers would scramble the order of the joined ids.
  EXPECT_EQ(script("const calls = []; for (let i = 0; i < 40; i++) calls.push(window.__VELLORAN__.invoke('get_usage', {request: {accountId: String(i)}}));"
                   "const answers = await Promise.all(calls); return answers.map(a => a.args.request.accountId).join(',');"),
            "\"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39\"");
}

TEST_F(WindowTest, BridgeGlobalIsFrozen) {
  open();
  // Each assignment is wrapped in try because a frozen object throws in strict code and ignores
  // the write otherwise. Either way, the global and its invoke must stay as they were.
  EXPECT_EQ(script("const api = window.__VELLORAN__;"
                   "try { window.__VELLORAN__ = {}; } catch (e) {}"
                   "try { api.invoke = null; } catch (e) {}"
                   "return [Object.isFrozen(api), window.__VELLORAN__ === api, typeof api.invoke, typeof api.plugin]"),
            R"([true,true,"function","function"])");
}

TEST_F(WindowTest, StoreWorksFromThePage) {
  open();
  // store get answers with exists and value. Before the set the key is absent, and afterwards it
  // holds the set text. A plugin operation outside the allowed set is rejected with a text.
  EXPECT_EQ(page_json("const b = window.__VELLORAN__; const p = 'customer-session.json';"
                   "await b.plugin('store', 'load', {path: p, autoSave: true});"
                   "const before = await b.plugin('store', 'get', {path: p, key: 'device-id'});"
                   "await b.plugin('store', 'set', {path: p, key: 'device-id', value: 'dev-0123456789abcdef'});"
                   "const after = await b.plugin('store', 'get', {path: p, key: 'device-id'});"
                   "let refused; try { await b.plugin('window', 'set_title', {title: 'x'}); } catch (e) { refused = e; }"
                   "return [before, after, refused]"),
            R"([{"exists":false,"value":null},{"exists":true,"value":"dev-0123456789abcdef"},"plugin operation window.set_title is not allowed"])");
  // With autoSave on, the set reaches disk in the app folder inside the test folder.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "app" / "customer-session.json"));
}

TEST_F(WindowTest, StoreServesThePagesOwnFilesOnly) {
  open();
  const std::string refused = "\"store path must be a plain file name\"";
  // Only the page's own .json file names are accepted. Other names are refused, including names
  // without the .json ending and paths that climb out of the folder.
  const std::pair<std::string, std::string> cases[] = {
      {"customer-session.json", "null"},  {"settings.json", "null"},         {"codex-active-account", refused},
      {"codex-official-backup", refused}, {"codex-operation.lock", refused}, {"codex-operation-record", refused},
      {"webview", refused},               {"customer-session", refused},     {"../customer-session.json", refused},
  };
  for (const auto& [name, answer] : cases) {
    EXPECT_EQ(page_json("try { return await window.__VELLORAN__.plugin('store', 'set', {path: " + write_json(Json(name)) +
                        ", key: 'k', value: 'v'}); } catch (e) { return e; }"),
              answer)
        << name;
  }
  // No refused set may have created a core file.
  for (const std::string& name : core_file_names()) EXPECT_FALSE(std::filesystem::exists(dir_.path() / "app" / name)) << name;

  // A value of 1 MiB as JSON text is stored; one character more is not, and a
  // message far above that is not even read.
  std::string path = (dir_.path() / "app" / "customer-session.json").string();
  // 1048574 x characters plus the two quotes of the JSON string make 1048576 bytes, which is
  // stored. 1048575 characters is one byte over and is refused by size. 3 MiB makes the bridge
  // refuse the message before parsing it. The stored value keeps its length through both refusals.
  EXPECT_EQ(page_json("const b = window.__VELLORAN__; const p = 'customer-session.json';"
                      "const answers = [];"
                      "for (const n of [1048574, 1048575, 3 * 1048576]) {"
                      "  try { answers.push(await b.plugin('store', 'set', {path: p, key: 'big', value: 'x'.repeat(n)})); }"
                      "  catch (e) { answers.push(e); } }"
                      "const kept = await b.plugin('store', 'get', {path: p, key: 'big'});"
                      "return [...answers, kept.value.length]"),
            "[null,\"cannot write " + path + ": File too large\",\"malformed bridge message\",1048574]");
}

TEST_F(WindowTest, StoreBoundsHoldThroughTheBridge) {
  // A bare page of our own: the real one writes its store as it starts.
  open(test_page("<!doctype html><html><body><p>store</p></body></html>"));
  const std::filesystem::path folder = dir_.path() / "app";
  const std::string too_large = ": File too large";
  // One row per set. key and value are JavaScript text pasted into the script, and error is the
  // ending of the refusal text.
  struct Row {
    const char* what;
    const char* key;    // JavaScript expressions
    const char* value;
    const char* error;  // nullptr: stored
  };
  // In order, on one file: it fills up as the rows go.
  const Row rows[] = {
      {"key of 1 KiB", "'k'.repeat(1024)", "1", nullptr},
      {"key one byte above", "'k'.repeat(1025)", "1", too_large.c_str()},
      {"key of 1 KiB in 512 characters", "'\u00e9'.repeat(512)", "1", nullptr},
      {"key one byte above in 513 characters", "'\u00e9'.repeat(512) + 'k'", "1", too_large.c_str()},
      {"value of 1 MiB", "'big'", "'x'.repeat(1048574)", nullptr},
      {"value one byte above", "'other'", "'x'.repeat(1048575)", too_large.c_str()},
      {"value of 1 MiB nested 200 deep", "'nested'", "nest(200, 1048576)", nullptr},
      {"nested 200 deep, one byte above", "'other'", "nest(200, 1048577)", too_large.c_str()},
      {"third value of 1 MiB: the file is near 3 MiB", "'third'", "'x'.repeat(1048574)", nullptr},
      {"fourth value of 1 MiB: the file would pass 4 MiB", "'fourth'", "'x'.repeat(1048574)", too_large.c_str()},
      {"a smaller fourth value fits", "'fourth'", "'x'.repeat(1000000)", nullptr},
  };
  const std::filesystem::path file = folder / "customer-session.json";
  // Limits count UTF-8 bytes, not characters. The two-byte character repeated 512 times is 1024
  // bytes, and one more k makes 1025.
  for (const Row& row : rows) {
    // The file is read before each set, so a refused row can be checked to leave it unchanged byte
    // for byte.
    std::string before = read_file_or_empty(file);
    // nest wraps n - 2 - 2*depth letters in depth arrays. The two quotes and two brackets per
    // level bring the JSON text to exactly n bytes. For example, nest(200, 1048576) has 1048174
    // letters, 2 quotes and 400 brackets. The value is read back and compared through
    // JSON.stringify, so nested arrays compare by content.
    std::string answer = page_json(std::string("const nest = (depth, n) => { let v = 'n'.repeat(n - 2 - 2 * depth);"
                                               "  for (let i = 0; i < depth; i++) v = [v]; return v; };"
                                               "const key = ") + row.key + ";" +
                                   "try { await window.__VELLORAN__.plugin('store', 'set', {path: 'customer-session.json', key, value: " +
                                   row.value + "}); } catch (e) { return e; }"
                                   "const got = await window.__VELLORAN__.plugin('store', 'get', {path: 'customer-session.json', key});"
                                   "return JSON.stringify(got.value) === JSON.stringify(" + row.value + ") ? 'stored' : 'differs';");
    std::string after = read_file_or_empty(file);
    if (row.error == nullptr) {
      EXPECT_EQ(answer, "\"stored\"") << row.what;
      // Compact: the file grows by the member's own text, nesting included.
      EXPECT_LT(after.size(), before.size() + 1048576 + 2048) << row.what;
      EXPECT_LE(after.size(), kMaxStoreFileBytes) << row.what;
    } else {
      // A refusal names the file's full path followed by the system error text.
      EXPECT_EQ(answer, "\"cannot write " + file.string() + row.error + "\"") << row.what;
      EXPECT_EQ(after, before) << row.what << ": the file is left as it was";
    }
  }

  // Files: the one above and 63 more are made, the next is refused and not made.
  EXPECT_EQ(page_json("const answers = [];"
                      "for (let i = 0; i < 64; i++) {"
                      "  try { answers.push(await window.__VELLORAN__.plugin('store', 'set', {path: `page-${i}.json`, key: 'k', value: i})); }"
                      "  catch (e) { answers.push(e); } }"
                      "return [answers.slice(0, 63).every(a => a === null), answers[63]]"),
            "[true,\"cannot write " + (folder / "page-63.json").string() + ": Disk quota exceeded\"]");
  // page-0 to page-62 succeed, so 64 store files exist when page-63 is refused.
  EXPECT_TRUE(std::filesystem::exists(folder / "page-62.json"));
  EXPECT_FALSE(std::filesystem::exists(folder / "page-63.json"));
}

TEST_F(WindowTest, OpenerTakesOnlyCleanUrlsOfTheFourSchemes) {
  open();
  struct Case {
    std::string url;
    const char* opened;  // nullptr: refused
  };
  // Accepted URLs come back normalised: the host is lowercased, and an empty path becomes a slash.
  // Refused are a mailto with an attach parameter, URLs with a newline, a space or U+00A0, and the
  // javascript and file schemes.
  const Case cases[] = {
      {"https://example.com/a", "https://example.com/a"},
      {"https://Example.com", "https://example.com/"},
      {"mailto:someone@qq.com?subject=Hi&body=x%0Ay", "mailto:someone@qq.com?subject=Hi&body=x%0Ay"},
      {"tel:+861234", "tel:+861234"},
      {"mailto:a@b.c?attach=/etc/passwd", nullptr},
      {"https://example.com/\nx", nullptr},
      {"https://example.com/ x", nullptr},
      {"https://example.com/\u00a0", nullptr},
      {"javascript:alert(1)", nullptr},
      {"file:///etc/passwd", nullptr},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so each check sees only what that call opened.
    opened_.clear();
    std::string answer = page_json("try { return await window.__VELLORAN__.plugin('opener', 'open_url', {url: " +
                                   write_json(Json(c.url)) + "}); } catch (e) { return e; }");
    if (c.opened == nullptr) {
      EXPECT_EQ(answer, "\"URL is not allowed for the opener\"") << c.url;
      EXPECT_TRUE(opened_.empty()) << c.url;
    } else {
      // A successful open answers null to the page.
      EXPECT_EQ(answer, "null") << c.url;
      EXPECT_EQ(opened_, std::vector<std::string>{c.opened}) << c.url;
    }
  }
}

TEST_F(WindowTest, NavigationToAnotherOriginIsRefused) {
  open();
  // Each target has another origin: another scheme, another host, or the same host with a suffix.
  const char* targets[] = {"http://127.0.0.1:9/", "file:///etc/hostname", "about:blank", "velloran://localhost.other/"};
  for (const char* target : targets) {
    // The script returns as soon as it assigns, before any navigation would happen, so the loop
    // runs 300 ms before the URI is checked.
    script(std::string("location.href = '") + target + "'; return 0");
    spin_for(300);
    EXPECT_EQ(uri(), "velloran://localhost/index.html") << target;
  }
  // window.open returns null when no new window is made.
  EXPECT_EQ(script("return window.open('https://example.com/') === null"), "true");
  spin_for(100);
  EXPECT_EQ(uri(), "velloran://localhost/index.html");
}

TEST_F(WindowTest, PolicyBlocksInlineScriptsButNotTheBridge) {
  open(test_page("<!doctype html><html><head><title>start</title>"
                 "<script>document.title = 'inline ran';</script></head>"
                 "<body onload=\"document.title = 'handler ran'\"><p>x</p></body></html>"));
  // The title is still start, so neither the inline script nor the onload attribute ran under the
  // policy.
  EXPECT_EQ(script("return document.title"), "\"start\"");
  EXPECT_EQ(script("try { eval('1'); return 'eval ran'; } catch (e) { return 'blocked'; }"), "\"blocked\"");
  // On the same page the bridge still answers.
  EXPECT_EQ(script("return (await window.__VELLORAN__.invoke('get_usage')).success"), "true");
}

TEST_F(WindowTest, LinkClicksGoToTheOpenerByTheRules) {
  open(test_page("<!doctype html><html><body>"
                 "<a id='blank' href='https://example.com/blank' target='_blank'>a</a>"
                 "<a id='plain' href='https://example.com/plain'>b</a>"
                 "<a id='mail' href='mailto:someone@qq.com'>c</a>"
                 "<a id='js' href='javascript:void(0)' target='_blank'>d</a>"
                 "<a id='handled' href='https://example.com/handled' target='_blank'><span id='inner'>e</span></a>"
                 "</body></html>"));
  struct Case {
    const char* id;
    const char* init;
    const char* expect_opened;  // nullptr: nothing opens
  };
  // A target _blank link opens through the opener. A plain link or a mail link opens only with
  // shift or ctrl. Alt, meta or the middle button opens nothing, and neither does a javascript
  // link. A handler's preventDefault stops the open. A click on a child element opens the
  // enclosing link.
  const Case cases[] = {
      {"blank", "{}", "https://example.com/blank"},
      {"plain", "{}", nullptr},
      {"blank", "{altKey: true}", nullptr},
      {"blank", "{metaKey: true}", nullptr},
      {"blank", "{button: 1}", nullptr},
      {"mail", "{ctrlKey: true}", "mailto:someone@qq.com"},
      {"plain", "{shiftKey: true}", "https://example.com/plain"},
      {"js", "{}", nullptr},
      {"handled", "{prevent: true}", nullptr},
      {"inner", "{}", "https://example.com/handled"},
  };
  for (const Case& c : cases) {
    opened_.clear();
    // A synthetic click is dispatched that bubbles and can be cancelled. The cancelling handler is
    // added only for the prevent case and removed afterwards, so the element is left as it was.
    script(std::string("const init = ") + c.init + ";"
           "const el = document.getElementById('" + c.id + "');"
           "const stop = (e) => e.preventDefault();"
           "if (init.prevent) el.addEventListener('click', stop);"
           "el.dispatchEvent(new MouseEvent('click', Object.assign({bubbles: true, cancelable: true}, init)));"
           "el.removeEventListener('click', stop); return 0");
    // The opener call arrives through the GTK loop, so the loop runs before checking.
    spin_for(150);
    if (c.expect_opened == nullptr) {
      EXPECT_TRUE(opened_.empty()) << c.id << " " << c.init;
    } else {
      EXPECT_EQ(opened_, std::vector<std::string>{c.expect_opened}) << c.id << " " << c.init;
    }
    // No click, opened or not, navigates the page itself.
    EXPECT_EQ(uri(), "velloran://localhost/index.html") << c.id << " " << c.init;
  }
}

TEST_F(WindowTest, UnknownPageFileIsNotServed) {
  open();
  // An unknown path makes fetch reject, not answer with an error status.
  EXPECT_EQ(script("try { const r = await fetch('/assets/missing.js'); return 'status ' + r.status; } catch (e) { return 'failed'; }"),
            "\"failed\"");
  // The page itself is served with status 200, its content type and a policy header whose start is
  // checked.
  EXPECT_EQ(script("const r = await fetch('/index.html'); return [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy').startsWith(\"default-src 'self'; connect-src\")]"),
            R"([200,"text/html; charset=utf-8",true])");
}

TEST_F(WindowTest, ScreenshotShowsThePage) {
  open();
  spin_for(300);
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } shot;
  // The snapshot is asynchronous. The callback fills shot, which stays alive because spin_until
  // waits for done before the function goes on.
  webkit_web_view_get_snapshot(
      window_->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        s->done = true;
      },
      &shot);
  ASSERT_TRUE(spin_until([&] { return shot.done; }));
  ASSERT_NE(shot.surface, nullptr);
  // Flushed before its pixel memory is read directly.
  cairo_surface_flush(shot.surface);
  int width = cairo_image_surface_get_width(shot.surface);
  int height = cairo_image_surface_get_height(shot.surface);
  EXPECT_EQ(width, 520);
  EXPECT_EQ(height, 780);
  // Something was drawn: not every pixel has the same colour.
  const unsigned char* data = cairo_image_surface_get_data(shot.surface);
  int stride = cairo_image_surface_get_stride(shot.surface);
  // Pixels are compared as 32-bit words, 4 bytes each, with rows stride bytes apart. The first
  // pixel is the reference.
  uint32_t first = *reinterpret_cast<const uint32_t*>(data);
  bool varied = false;
  for (int y = 0; y < height && !varied; ++y) {
    for (int x = 0; x < width && !varied; ++x) {
      varied = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) != first;
    }
  }
  EXPECT_TRUE(varied);
  // The snapshot surface belongs to the test and is released here.
  cairo_surface_destroy(shot.surface);
}

}  // namespace
}  // namespace velloran
