// Scripts of pages in a headless view: the events they raise, the objects
// they see, the limits that end them, and what their documents load.
#include "PageTestRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

using pagetest::CTempRoot;
using pagetest::CViewHost;
using Strings = std::vector<std::string>;

// Each assignment makes an event of its own, even when the value does not change. Equal neighbours
// are not merged, because the host may read every status as a command.
TEST(PageScriptEvents, StatusAndTitleChangesComeOneEachInOrder) {
  CTempRoot root;
  root.Write("index.htm",
             "<html><head><title>First</title><script>"
             "function both() { window.status = 'a'; window.status = 'b'; }"
             "</script></head><body onclick=\"both(); status = 'b'; window.status = '';\">"
             "<p>x</p></body></html>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("index.htm"));
  // The title event is queued while the page loads, and Navigate adds the download event after
  // that, so the order is fixed.
  EXPECT_EQ(host.Log().m_events, (Strings{"title:First", "download"}));
  host.Log().m_events.clear();
  ASSERT_TRUE(host.Doc()->ClickBody());
  host.Exec("document.title = 'Second'; document.title = 'Second';");
  EXPECT_TRUE(host.Log().m_events.empty()) << "events wait for the view's message loop";
  host.Pump();
  // The click gives a and b from both(), then b from the bare status, which is the same property
  // as window.status, then the empty text. The two equal titles follow from the second script.
  EXPECT_EQ(host.Log().m_events,
            (Strings{"status:a", "status:b", "status:b", "status:", "title:Second", "title:Second"}));
  EXPECT_EQ(host.Doc()->GetTitle(), "Second");
}

TEST(PageScriptEvents, HandlersRunOnClicksAndBubbleFromRowToBody) {
  CTempRoot root;
  root.Write("index.htm",
             "<html><body onclick=\"window.status = 'body attribute'\">"
             "<table><tr id=row onclick=\"window.status = 'row'\"><td style='width:200px;height:40px'>cell</td></tr>"
             "</table></body></html>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("index.htm"));
  host.Log().m_events.clear();
  ASSERT_TRUE(host.Doc()->ClickBody());
  // Assigning the property replaces the handler from the attribute, so 'body attribute' is
  // reported only by the first click. The document's listener runs after the body's, as the click
  // bubbles up.
  host.Exec("document.body.onclick = function (e) { window.status = 'body property ' + e.type; };"
            "document.addEventListener('click', function () { window.status = 'document listener'; }, false);");
  ASSERT_TRUE(host.Doc()->ClickBody());
  host.Pump();
  EXPECT_EQ(host.Log().Of("status:"), (Strings{"body attribute", "body property click", "document listener"}));

  // A mouse click on the row's cell: the row's handler, then the body's, then the document's.
  host.Log().m_events.clear();
  // The cell is styled 200 by 40 pixels, so a point 10 pixels in from the row's corner is sure to
  // hit it.
  const std::string at = host.Exec("var r = document.getElementById('row');"
                                   "(r.offsetLeft + 10) + ',' + (r.offsetTop + 10)");
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(at.c_str(), "%d,%d", &x, &y), 2) << at;
  host.ClickAt(x, y);
  host.Pump();
  EXPECT_EQ(host.Log().Of("status:"), (Strings{"row", "body property click", "document listener"}));

  // The mouse entering and leaving the row.
  host.Log().m_events.clear();
  host.Exec("var row = document.getElementById('row');"
            "row.onmouseover = function () { window.status = 'over'; };"
            "row.setAttribute('onmouseout', \"window.status = 'out'\");");
  SendMessage(host.View().m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  // Still inside the row, so this move must raise nothing. The first move entered the row, and the
  // next one, to 700,500, leaves it.
  SendMessage(host.View().m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(x + 1, y));
  SendMessage(host.View().m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(700, 500));
  host.Pump();
  EXPECT_EQ(host.Log().Of("status:"), (Strings{"over", "out"}));

  // stopPropagation and removeEventListener.
  host.Log().m_events.clear();
  // The listener is removed with the same function object it was added with, so 'once' never
  // appears. The row then stops the click, so the body's and the document's handlers from above
  // stay silent.
  host.Exec("var f = function () { window.status = 'once'; };"
            "document.body.addEventListener('click', f); document.body.removeEventListener('click', f);"
            "document.getElementById('row').onclick = function (e) { window.status = 'stopped'; e.stopPropagation(); };"
            "document.getElementById('row').click();");
  host.Pump();
  EXPECT_EQ(host.Log().Of("status:"), Strings{"stopped"});
}

TEST(PageScriptEvents, HostHandlersMayCallTheEngine) {
  CTempRoot root;
  root.Write("index.htm", "<body onclick=\"window.status = 'one'\"><p>x</p></body>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("index.htm"));
  // Each status runs a script and clicks again, as the page host does.
  int calls = 0;
  // Keeps the log of its base class but calls back into the engine while an event is being
  // delivered.
  struct Reentrant : pagetest::CEventLog {
    CViewHost* host;
    int* calls;
    void OnStatusTextChange(const std::string& text) override {
      CEventLog::OnStatusTextChange(text);
      // Only the first status clicks again. Without the count each status would raise another and
      // delivery would never end.
      if (++*calls == 1) {
        host->Doc()->ExecScript("document.body.onclick = function () { window.status = 'two'; }", nullptr);
        host->Doc()->ClickBody();
      }
    }
  } log;
  log.host = &host;
  log.calls = &calls;
  host.View().SetEvents(&log);
  // The handler's own click queues 'two' while DeliverEvents is still in its loop, and that loop
  // picks it up once the handler returns.
  host.Doc()->ClickBody();
  host.Pump();
  EXPECT_EQ(log.Of("status:"), (Strings{"one", "two"}));
  // log is declared after host and so is destroyed first. Unhooking it keeps the view from holding
  // a dangling pointer.
  host.View().SetEvents(nullptr);
}

TEST(PageScriptEvents, OneRunQueuesAtMostAThousandEvents) {
  CTempRoot root;
  root.Write("index.htm", "<body><p>x</p></body>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("index.htm"));
  host.Log().m_events.clear();
  // One run: s0 to s999 are queued and the other 500 are only counted.
  host.Exec("for (var i = 0; i < 1500; i++) window.status = 's' + i;");
  // A separate run with a fresh budget, so its status is queued: 1000 and 1 make the 1001 expected
  // below.
  host.Exec("window.status = 'next run';");
  host.Pump();
  const Strings status = host.Log().Of("status:");
  ASSERT_EQ(status.size(), 1001u);
  EXPECT_EQ(status[999], "s999");
  EXPECT_EQ(status[1000], "next run");
  // The drops are reported once, when the run ends, and not once for each lost event.
  ASSERT_EQ(host.Log().Of("error:").size(), 1u);
  EXPECT_NE(host.Log().Of("error:")[0].find("500 were dropped"), std::string::npos);
}

TEST(PageScriptObjects, ScriptsSeeTheDocumentAndNothingOfTheHost) {
  CTempRoot root;
  root.Write("index.htm",
             "<html><head><title>T</title></head><body><div id=list class='a b'><p>one</p><p>two</p></div>"
             "<a id=link href='other.htm'>link</a></body></html>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("index.htm"));
  // The scripts run in this order on the same page, and later results build on earlier ones. A
  // span is appended to the two paragraphs and one paragraph removed, which leaves 2 children. The
  // list then has id, class, style and title, which gives the 4 in 'x4'.
  const struct {
    const char* script;
    const char* result;
  } cases[] = {
      {"typeof require", "undefined"},
      {"typeof Duktape", "undefined"},
      {"typeof XMLHttpRequest", "undefined"},
      {"typeof ActiveXObject", "undefined"},
      {"typeof window.external", "undefined"},
      {"typeof window.open", "undefined"},
      {"window === this && window.document === document", "true"},
      {"document.getElementById('list').tagName + ' ' + document.getElementById('list').className", "DIV a b"},
      {"document.getElementsByTagName('P').length", "2"},
      {"document.getElementById('list').innerText", "onetwo"},
      {"var e = document.createElement('span'); e.id = 's'; e.innerHTML = '<b>3</b>';"
       "document.getElementById('list').appendChild(e); document.getElementById('list').lastChild.outerHTML",
       "<span id=\"s\"><b>3</b></span>"},
      {"var l = document.getElementById('list'); l.removeChild(l.firstChild); l.childNodes.length", "2"},
      {"var l = document.getElementById('list'); l.style.backgroundColor = 'red'; l.style.display = 'block';"
       "l.getAttribute('style') + '|' + l.style.backgroundColor",
       "background-color: red; display: block|red"},
      {"document.body.parentNode.parentNode === document", "true"},
      {"document.URL.indexOf('file://') == 0 && document.URL == location.href", "true"},
      {"document.frames.length + window.frames.length", "0"},
      {"document.scripts.length", "0"},
      {"var l = document.getElementById('list'); l.setAttribute('title', 'x'); l.title + l.attributes.length",
       "x4"},
      {"document.getElementById('list').offsetWidth > 0", "true"},
      {"document.body.attachEvent('onclick', null)", "TypeError"},
      {"document.getElementById('list').appendChild(document.body)", "TypeError"},
      {"null.x", "TypeError"},
      // Scripts cannot nest the page deeper than a page may be.
      {"var p = document.body; for (var i = 0; i < 300; i++) {"
       " var d = document.createElement('div'); p.appendChild(d); p = d; }",
       "RangeError"},
      {"var p = document.body; for (var i = 0; i < 3; i++) {"
       " p.innerHTML = new Array(200).join('<div>'); while (p.firstChild) p = p.firstChild; }",
       "RangeError"},
      {"document.body.offsetWidth > 0", "true"},
  };
  for (const auto& c : cases) {
    const std::string text = host.Exec(c.script);
    // Only the beginning is compared, so an error case names the error type and leaves the wording
    // of its message open.
    EXPECT_EQ(text.substr(0, std::string(c.result).size()), c.result) << c.script << " gave " << text;
  }
}

TEST(PageScriptLimits, EndlessScriptsAreEndedAndThePageGoesOn) {
  // In the caught loop the script catches the error that ends it and starts again, so the limit
  // must strike outside the inner try as well. In the click recursion each level passes through
  // the native click(), and window.done is set only after the outermost click returns. The
  // allocation case expects just 'Error', which leaves open which limit ends it.
  const struct {
    const char* name;
    const char* onload;
    const char* error;
  } cases[] = {
      {"loop", "while (1) {}", "RangeError"},
      {"recursion", "function f() { return f() + 1; } f();", "RangeError"},
      {"allocation", "var a = []; while (1) a.push(new Uint8Array(1 << 16));", "Error"},
      {"caught loop", "while (1) { try { while (1) {} } catch (e) {} }", "RangeError"},
      {"click recursion",
       "var p = document.getElementsByTagName('p')[0];"
       "p.onclick = function (e) { e.stopPropagation(); if (!window.done) p.click(); }; p.click(); window.done = 1;",
       "RangeError"},
  };
  // Each case gets its own folder and view, so nothing a runaway script leaves behind reaches the
  // next one.
  for (const auto& c : cases) {
    CTempRoot root;
    root.Write("index.htm", std::string("<html><head><title>T</title></head><body onload=\"") + c.onload +
                                "\" onclick=\"window.status = 'clicked'\"><p>x</p></body></html>");
    CViewHost host(root.Path());
    ASSERT_TRUE(host.Navigate("index.htm")) << c.name;
    const Strings errors = host.Log().Of("error:");
    ASSERT_FALSE(errors.empty()) << c.name;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.name << ": " << errors[0];
    // A failing onload does not fail the load: the host still hears of the finished download,
    // exactly once.
    EXPECT_EQ(host.Log().Of("download").size(), 1u) << c.name;
    // The body's handler has to run normally after the script was ended, which shows that the
    // engine is still usable.
    host.Doc()->ClickBody();
    host.Pump();
    EXPECT_EQ(host.Log().Of("status:"), Strings{"clicked"}) << c.name;
    EXPECT_LE(host.Doc()->GetScript()->GetHeapBytes(), qor::page::CPageScript::kHeapLimit);
  }
}

TEST(PageScriptLimits, AFullHeapEndsScriptsNotTheProcess) {
  CTempRoot root;
  // Nothing touches q before the heap is closed, so the script further down needs an object that
  // does not exist yet.
  root.Write("index.htm", "<body onclick=\"window.status = 'clicked'\"><p id=p>x</p><p id=q>y</p></body>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("index.htm"));
  // No memory at all: even the script object of a node never touched yet
  // cannot be made, which an entry point needs before a handler runs.
  qor::page::CPageScript* script = host.Doc()->GetScript();
  script->SetHeapLimit(0);
  host.Log().m_events.clear();
  // Three ways into the scripts follow: a click on the body, a mouse click and a mouse move. Each
  // has to come back with an error instead of ending the process.
  host.Doc()->ClickBody();
  host.ClickAt(5, 5);
  SendMessage(host.View().m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
  std::string ignored;
  EXPECT_FALSE(host.Doc()->ExecScript("document.getElementById('q').innerHTML = '<b>z</b>'", &ignored));
  host.Pump();
  EXPECT_FALSE(host.Log().Of("error:").empty());
  // No handler got far enough to set the status, so there is no half-done work to see.
  EXPECT_TRUE(host.Log().Of("status:").empty());

  // Memory again: the page goes on.
  script->SetHeapLimit(qor::page::CPageScript::kHeapLimit);
  host.Log().m_events.clear();
  host.Doc()->ClickBody();
  host.Pump();
  EXPECT_EQ(host.Log().Of("status:"), Strings{"clicked"});

  // Room to start a script but not for the page's text: the native that
  // reads it fails cleanly (the sanitizer sees anything it leaves behind).
  host.Exec("document.getElementById('q').innerHTML = new Array(20000).join('<b>long text</b>')");
  // The text is 19999 copies of 16 characters, about 312 KB, while only 64 KB are left above what
  // is in use. The script can start, but its result cannot fit.
  script->SetHeapLimit(script->GetHeapBytes() + (64 << 10));
  std::string text;
  EXPECT_FALSE(host.Doc()->ExecScript("document.body.innerHTML.length", &text));
  EXPECT_NE(text.find("out of memory"), std::string::npos) << text;
  script->SetHeapLimit(qor::page::CPageScript::kHeapLimit);

  // A page that fills the heap itself. On a loaded machine the time limit
  // could end it first, so it gets all the time it needs here.
  script->SetTimeLimit(std::chrono::minutes(5));
  // Arrays of 4 MB are pushed until one fails, then arrays of half the size, and so on down to a
  // single byte. Each step fills gaps that were too small for the one before, so hardly any room
  // is left at the end.
  host.Exec("window.hog = []; for (var n = 1 << 22; n >= 1; n >>= 1) {"
            " try { while (1) hog.push(new Uint8Array(n)); } catch (e) {} }");
  script->SetTimeLimit(qor::page::CPageScript::kDefaultTimeLimit);
  // Full means within 1 MB of the limit, and never above it.
  EXPECT_GT(script->GetHeapBytes(), qor::page::CPageScript::kHeapLimit - (1 << 20));
  EXPECT_LE(script->GetHeapBytes(), qor::page::CPageScript::kHeapLimit);
  // No result is checked here: with a full heap the handler may fail, but the call has to return.
  host.Doc()->ClickBody();
  // Loading again makes a new document, which is not held back by the full heap of the old one.
  // script belonged to the old document and must not be used from here on.
  ASSERT_TRUE(host.Navigate("index.htm"));
  host.Log().m_events.clear();
  host.Doc()->ClickBody();
  host.Pump();
  EXPECT_EQ(host.Log().Of("status:"), Strings{"clicked"});
}

TEST(PageScriptLimits, TimersFireFromTheLoopAndCanBeCleared) {
  CTempRoot root;
  root.Write("index.htm",
             "<body><script>var n = 0; var t = setTimeout(function () { window.status = 'never'; }, 0);"
             "clearTimeout(t); setTimeout(\"window.status = 'timeout'\", 0);"
             "var i = setInterval(function () { window.status = 'tick' + (++n); if (n == 3) clearInterval(i); }, 0);"
             "</script></body>");
  CViewHost host(root.Path());
  // Calls the view directly and delivers by hand, so no message is dispatched in between. A timer
  // event at this point could only come from the load itself.
  ASSERT_TRUE(host.View().Navigate("index.htm"));
  host.View().DeliverEvents();
  EXPECT_TRUE(host.Log().Of("status:").empty()) << "timers never fire while the page loads";
  // Waits for the number of events and not for a fixed time, which keeps the test steady on a slow
  // machine.
  ASSERT_TRUE(host.PumpUntil([&] { return host.Log().Of("status:").size() >= 4; }));
  Strings status = host.Log().Of("status:");
  // All of these timers have the same shortest delay, so whether the timeout comes before or after
  // a tick is not fixed. Sorting takes the order out of the comparison.
  std::sort(status.begin(), status.end());
  // The interval stops itself in its third call. That works because RunTimers has already
  // rescheduled it when the script runs, so clearing it removes the new entry.
  EXPECT_EQ(status, (Strings{"tick1", "tick2", "tick3", "timeout"}));
}

TEST(PageLoad, ScriptsResolveWithoutRegardToCaseAndAreListedAsWritten) {
  CTempRoot root;
  root.Write("pages/js/leaf_keep.js", "var loaded = 'yes';");
  root.Write("pages/index.htm",
             "<html><head><script src=\"js\\Leaf_Keep.JS\"></script><script>var inline = loaded;</script>"
             "<script src='http://example.com/x.js'></script></head><body></body></html>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("PAGES/Index.HTM"));
  // The inline script copies a variable set by the file before it, so this also shows that scripts
  // run in the order of the page.
  EXPECT_EQ(host.Exec("inline"), "yes");
  // Sources are listed as the page spells them, with an empty entry for an inline script. The
  // refused one is listed as well, though it never ran.
  EXPECT_EQ(host.Doc()->GetScriptSources(), (Strings{"js\\Leaf_Keep.JS", "", "http://example.com/x.js"}));
  ASSERT_EQ(host.Log().Of("error:").size(), 1u);
  EXPECT_NE(host.Log().Of("error:")[0].find("http://example.com/x.js"), std::string::npos);
}

TEST(PageLoad, FramesetFramesAreDocumentsWithTheirOwnWindow) {
  CTempRoot root;
  root.Write("pages/leaf_keep.js", "var bridge = 'here';");
  root.Write("pages/top.htm", "<html><body><p>top frame</p></body></html>");
  root.Write("pages/main.htm",
             "<html><head><script src='leaf_keep.js'></script></head>"
             "<body onclick=\"window.status = 'frame click ' + bridge\"><p>main</p></body></html>");
  root.Write("pages/index.htm",
             "<html><head><title>Frames</title></head><frameset rows='100,*,50'>"
             "<frame src='top.htm'><frame src='main.htm'><frame src='http://example.com/'></frameset></html>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("pages/index.htm"));
  CPageDocument* doc = host.Doc();
  EXPECT_FALSE(doc->HasBody());
  // The refused frame keeps its place, so the indexes of the others match the order in the
  // frameset.
  ASSERT_EQ(doc->GetFrameCount(), 3);
  EXPECT_EQ(doc->GetFrame(2)->GetURL(), "") << "a refused frame stays empty";
  EXPECT_EQ(host.Log().Of("error:").size(), 1u);
  EXPECT_TRUE(doc->GetFrame(0)->GetScriptSources().empty());
  EXPECT_EQ(doc->GetFrame(1)->GetScriptSources(), Strings{"leaf_keep.js"});
  EXPECT_EQ(doc->GetFrame(1)->GetURL(), "file://" + root.Path() + "/pages/main.htm");
  // leaf_keep.js sets the variable in the window of the second frame only. The outer document must
  // not see it.
  EXPECT_EQ(host.Exec("typeof bridge"), "undefined") << "each frame has a window of its own";
  EXPECT_TRUE(doc->GetFrame(1)->ClickBody());
  host.Pump();
  EXPECT_EQ(host.Log().Of("status:"), Strings{"frame click here"});
  // The download event comes from the view's Navigate and not from the single documents, so a
  // frameset with three frames still gives one.
  EXPECT_EQ(host.Log().Of("download").size(), 1u);
  EXPECT_EQ(host.Log().Of("title:"), Strings{"Frames"});

  // A mouse click in the second frame's area, below its content, reaches its body.
  host.Log().m_events.clear();
  // The first row is 100 pixels high, so a y of 300 lies in the middle frame, well below its one
  // paragraph.
  host.ClickAt(50, 300);
  host.Pump();

  EXPECT_EQ(host.Log().Of("status:"), Strings{"frame click here"});
}

TEST(PageLoad, RefusedAndBrokenPagesLeaveNoDocument) {
  CTempRoot root, outside;
  outside.Write("secret.htm", "<title>secret</title>");
  root.Write("deep.htm", "<html><body>" + std::string(300 * 5, ' ') + "</body></html>");
  // 300 open divs go beyond the 256 levels a page may have.
  std::string deep = "<html><body>";
  for (int i = 0; i < 300; ++i) deep += "<div>";
  root.Write("deep.htm", deep);
  // 16 MB and one byte: just over the size allowed for a page.
  root.Write("big.htm", std::string((16u << 20) + 1, ' '));
  // The link itself lies in the root, but its target is outside, in a file that exists and has a
  // title. A leak would show as a title event.
  ASSERT_EQ(symlink((outside.Path() + "/secret.htm").c_str(), (root.Path() + "/link.htm").c_str()), 0);
  const char* refused[] = {"http://example.com/", "data:text/html,<title>x</title>", "../secret.htm", "link.htm",
                           "missing.htm", "deep.htm", "big.htm"};
  for (const char* address : refused) {
    CViewHost host(root.Path());
    EXPECT_FALSE(host.Navigate(address)) << address;
    EXPECT_EQ(host.Doc(), nullptr) << address;
    // One refusal gives exactly one error, with no title or download event beside it.
    EXPECT_EQ(host.Log().Of("error:").size(), 1u) << address;
    EXPECT_TRUE(host.Log().Of("title:").empty()) << address;
    EXPECT_TRUE(host.Log().Of("download").empty()) << address;
  }
  // A script over 4 MB is refused; the page and its other scripts go on.
  root.Write("huge.js", "var x = 1;" + std::string(4u << 20, ' '));
  // typeof does not throw for an unknown name, so this script finishes either way and tells
  // whether huge.js has run.
  root.Write("page.htm", "<script src='huge.js'></script><script>var after = typeof x;</script>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("page.htm"));
  EXPECT_EQ(host.Exec("after"), "undefined");
  EXPECT_EQ(host.Log().Of("error:").size(), 1u);
}

TEST(PageLoad, LocationAndLinksNavigateInsideTheRootOnly) {
  CTempRoot root;
  root.Write("My Disc/index.htm",
             "<html><head><title>One</title></head><body>"
             "<a id=js href=\"javascript:window.status = 'from link'\">run</a>"
             "<a id=next href='Two.htm'>next</a></body></html>");
  root.Write("My Disc/two.htm", "<html><head><title>Two</title></head><body></body></html>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("My Disc/index.htm"));
  host.Log().m_events.clear();
  // The address is resolved before the current page is dropped, so a refused one costs an error
  // event and the page stays.
  host.Exec("location.href = 'http://example.com/'");
  // A javascript: link runs its code in the page and does not count as a navigation, so it adds no
  // error.
  host.Exec("document.getElementById('js').click()");
  host.Pump();
  EXPECT_EQ(host.Doc()->GetTitle(), "One");
  EXPECT_EQ(host.Log().Of("status:"), Strings{"from link"});
  EXPECT_EQ(host.Log().Of("error:").size(), 1u);

  host.Log().m_events.clear();
  // The link says Two.htm while the file is two.htm, in a folder with a space in its name. It is
  // resolved from the page's own path.
  host.Exec("document.getElementById('next').click()");
  EXPECT_EQ(host.Doc()->GetTitle(), "One") << "navigation waits for the message loop";
  host.Pump();
  EXPECT_EQ(host.Doc()->GetTitle(), "Two");
  // One pump is enough for both, because RunNavigations ends by delivering the events that the new
  // page has queued.
  EXPECT_EQ(host.Log().m_events, (Strings{"title:Two", "download"}));
}

}  // namespace
