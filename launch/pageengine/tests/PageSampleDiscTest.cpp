// The small sample disc's index page in a headless view, driven as the page
// host drives it: title, download, the host's title-and-click commands and a
// click on a study row.
#include "PageTestRoot.h"

#include "SampleDisc/SdRecords.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using pagetest::CTempRoot;
using pagetest::CViewHost;

// The disc's pages as the sample-disc writer makes them.
void WriteDiscPages(const CTempRoot& root) {
  for (const auto& [path, bytes] : sampledisc::SdTextFiles(sampledisc::SdBuildDisc(sampledisc::SdSize::Small)))
    if (path.rfind("pages/", 0) == 0) root.Write(path, bytes);
}

TEST(PageSampleDisc, IndexPageAnswersTheHostsCommandsAndRowClicks) {
  CTempRoot root;
  WriteDiscPages(root);
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("pages\\index.htm")) << host.View().GetLastError();
  ASSERT_NE(host.Doc(), nullptr);
  EXPECT_NE(host.Doc()->GetTitle().find("Altavo Kavo Tarsel"), std::string::npos);
  EXPECT_EQ(host.Log().Of("download").size(), 1u);
  EXPECT_TRUE(host.Log().Of("error:").empty()) << host.Log().Of("error:")[0];
  EXPECT_EQ(host.Doc()->GetURL(), "file://" + root.Path() + "/pages/index.htm");

  // The host's delivery: the command in the title, then a click on the body.
  host.Log().m_events.clear();
  host.Doc()->SetTitle("#COMMAND#InitializeDll()");
  ASSERT_TRUE(host.Doc()->ClickBody());
  host.Pump();
  EXPECT_EQ(host.Log().Of("status:"),
            (std::vector<std::string>{"#COMMAND#SetDll?DllName=Kindler&IconID=101",
                                      "#COMMAND#OnClose=CloseAdvancedViewer"}));
  EXPECT_EQ(host.Doc()->GetTitle().find("#COMMAND#"), std::string::npos) << "the page restores its title";

  // A click where the CT row lies on the screen.
  const std::string box = host.Exec(
      "var rows = document.getElementsByTagName('tr'), r = null;"
      "for (var i = 0; i < rows.length; i++) if (rows[i].innerText.indexOf('CT') >= 0 && rows[i].className == 'study') r = rows[i];"
      "Math.floor(r.offsetLeft + r.offsetWidth / 2) + ',' + Math.floor(r.offsetTop + r.offsetHeight / 2)");
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(box.c_str(), "%d,%d", &x, &y), 2) << box;
  host.Log().m_events.clear();
  host.ClickAt(x, y);
  host.Pump();
  EXPECT_EQ(host.Log().Of("status:"), std::vector<std::string>{"#COMMAND#StartAdvancedViewer?StudyID=1001"});
  EXPECT_NE(host.Exec("document.getElementById('message').innerHTML").find("Opening study 1001"), std::string::npos);
}

}  // namespace
