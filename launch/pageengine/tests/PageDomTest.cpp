// The page DOM, text decoding and the root's address rules, without a window.
#include "PageImage.h"
#include "PageNode.h"
#include "PagePath.h"
#include "PageTestRoot.h"
#include "PageText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using qor::page::CPageImage;
using qor::page::CPageNode;
using qor::page::CPageRoot;
using qor::page::CPageTree;

// The divs are left open on purpose: the parser has to close them. The html and body elements add
// two levels to the given depth.
std::string Nested(int depth) {
  std::string html = "<html><body>";
  for (int i = 0; i < depth; ++i) html += "<div>";
  return html + "x</body></html>";
}

TEST(PageDom, ParsesSerialisesAndRefusesDeepNesting) {
  CPageTree tree;
  std::string error;
  ASSERT_TRUE(tree.Parse("<title>T &amp; U</title><body onclick='go()'><p id=a class=\"x\">1 &lt; 2<br>"
                         "<script>if (a < b) {}</script></body>",
                         &error));
  // Attribute values come back in double quotes and the open p is closed. Text is escaped again,
  // but the script keeps its bare < because escaping it would change the code.
  EXPECT_EQ(CPageTree::Serialise(tree.GetBody(), true),
            "<body onclick=\"go()\"><p id=\"a\" class=\"x\">1 &lt; 2<br><script>if (a < b) {}</script></p></body>");
  // The script's source is no part of the text, and the entity is decoded.
  EXPECT_EQ(CPageTree::GetText(tree.GetBody()), "1 < 2");
  CPageNode* p = tree.FindById("a");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_sTag, "p");

  // A fragment replaces children; a node can never become its own descendant.
  std::vector<CPageNode*> nodes;
  // The second argument names the element the markup is parsed for. The nodes belong to no parent
  // until ReplaceChildren puts them under p.
  ASSERT_TRUE(tree.ParseFragment("<b>new</b> text", "p", &nodes, &error));
  tree.ReplaceChildren(p, nodes);
  EXPECT_EQ(CPageTree::Serialise(p, false), "<b>new</b> text");
  EXPECT_FALSE(tree.Insert(nodes[0], p, nullptr));

  // 256 levels of nesting below the document are served, deeper ones refused,
  // and so is markup deep enough to overrun the parser itself.
  EXPECT_TRUE(tree.Parse(Nested(250), &error)) << error;
  // 250 divs with html and body make 252 levels, within the 256 allowed. 300 make 302 and are
  // refused.
  EXPECT_FALSE(tree.Parse(Nested(300), &error));
  EXPECT_NE(error.find("256"), std::string::npos);
  EXPECT_FALSE(tree.Parse(Nested(200000), &error));
  EXPECT_FALSE(tree.ParseFragment(Nested(300), "div", &nodes, &error));
}

TEST(PageDom, TextIsUtf8WhenValidElseWindows1252) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},                             // UTF-8 kept
      {"caf\xE9 \x80 \x93", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9C"},  // 1252: e-acute, euro, left quote
      {"\xEF\xBB\xBFok", "ok"},                                     // byte-order mark dropped
      {"\xC3", "\xC3\x83"},                                         // cut UTF-8 is 1252
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                             // overlong form is 1252
  };
  // Decoding is all or nothing: one invalid sequence turns the whole text into Windows-1252. In
  // the second case E9 is followed by a space, which UTF-8 does not allow, so 80 and 93 are read
  // as 1252 too.
  for (const auto& c : cases) EXPECT_EQ(qor::page::DecodePageText(c.bytes), c.text) << c.bytes;
}

class PageRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_page = m_root.Write("pages/My Page.htm", "<p>x</p>");
    m_script = m_root.Write("pages/js/leaf_keep.js", "var x = 1;");
    // The root is given with a detour, yet the tests compare resolved paths with plain ones, so
    // SetRoot has to normalise it.
    ASSERT_TRUE(m_disc.SetRoot(m_root.Path() + "/pages/../pages"));
    m_outside.Write("secret.htm", "secret");
  }
  pagetest::CTempRoot m_root, m_outside;
  CPageRoot m_disc;
  std::string m_page, m_script;
};

TEST_F(PageRootTest, ServesFilesInsideWithoutRegardToCaseOrSlashes) {
  const struct {
    const char* address;
    const char* base;  // relative to the root, empty for none
    bool page;         // true: the page, false: the script
  } cases[] = {
      {"My Page.htm", "", true},
      {"my page.HTM", "", true},
      {"My%20Page.htm", "", true},
      {"js\\Leaf_Keep.JS", "My Page.htm", false},
      {"./JS/../js/leaf_keep.js?x=1#top", "My Page.htm", false},
  };
  for (const auto& c : cases) {
    std::string path, error;
    // A relative address starts from the folder of the base page. With an empty base it starts
    // from the root.
    const std::string base = *c.base ? m_root.Path() + "/pages/" + c.base : "";
    ASSERT_TRUE(m_disc.Resolve(c.address, base, &path, &error)) << c.address << ": " << error;
    // The result carries the spelling on the disc, not the one asked for. In the last case the dot
    // segments collapse to js/leaf_keep.js, and the query and fragment are dropped.
    EXPECT_EQ(path, c.page ? m_page : m_script) << c.address;
  }
  std::string path, error;
  // Round trip: the space becomes %20 in the URL and is decoded again by Resolve.
  ASSERT_TRUE(m_disc.Resolve(qor::page::PageFileUrl(m_page), "", &path, &error)) << error;
  EXPECT_EQ(qor::page::PageFileUrl(path), "file://" + m_root.Path() + "/pages/My%20Page.htm");
}

TEST_F(PageRootTest, RefusesOtherSchemesAndWaysOutBeforeOpeningAnything) {
  // The links out lead to a pipe: opening it would hang the test.
  const std::string fifo = m_outside.Path() + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(fifo.c_str(), (m_root.Path() + "/pages/link.htm").c_str()), 0);
  ASSERT_EQ(symlink(m_outside.Path().c_str(), (m_root.Path() + "/pages/out").c_str()), 0);
  const std::string outside = m_outside.Path() + "/secret.htm";
  // The last three addresses look as if they lie inside the root. Only following the symbolic
  // links shows that they lead out.
  const char* refused[] = {"http://example.com/index.htm", "https://example.com/", "ftp://example.com/x",
                           "data:text/html,<p>hi</p>", "about:blank", "javascript:alert(1)",
                           "../secret.htm", "..\\..\\etc\\passwd", "/etc/passwd", "file:///etc/passwd",
                           "file://server/share/x.htm", "link.htm", "out/secret.htm", "out/pipe"};
  for (const char* address : refused) {
    std::string path, error;
    EXPECT_FALSE(m_disc.Resolve(address, m_page, &path, &error)) << address;
    // The view passes this text to the host as a script error, so a refusal must always give a
    // reason.
    EXPECT_FALSE(error.empty()) << address;
  }
  std::string path, error;
  // This file exists, so only its place outside the root can be the reason for refusing it.
  EXPECT_FALSE(m_disc.Resolve("file://" + outside, "", &path, &error));
  EXPECT_FALSE(m_disc.Resolve("missing.htm", "", &path, &error));
  EXPECT_FALSE(m_disc.Resolve("js", "", &path, &error)) << "a folder is no page";
}

TEST_F(PageRootTest, ReadRefusesFilesOverTheLimit) {
  std::string bytes, error;
  // The file has exactly 8 bytes, so the limit is inclusive: 8 passes and 7 fails.
  EXPECT_TRUE(CPageRoot::Read(m_page, 8, &bytes, &error));
  EXPECT_EQ(bytes, "<p>x</p>");
  EXPECT_FALSE(CPageRoot::Read(m_page, 7, &bytes, &error));
  EXPECT_NE(error.find("larger"), std::string::npos);
}

TEST(PageImage, DecodesPngAndRefusesOversizeAndOtherFormats) {
  CPageImage image;
  std::string error;
  ASSERT_TRUE(image.Decode(pagetest::EncodePng(3, 2), &error)) << error;
  EXPECT_EQ(image.m_nWidth, 3);
  EXPECT_EQ(image.m_nHeight, 2);
  EXPECT_EQ(image.m_bgra[0], 0x40);
  // One pixel wider than allowed but only one high: the side length alone must refuse it, however
  // small the image is.
  EXPECT_FALSE(image.Decode(pagetest::EncodePng(8193, 1), &error));
  EXPECT_NE(error.find("8192"), std::string::npos);
  EXPECT_FALSE(image.Decode("GIF89a....", &error));
  std::string cut = pagetest::EncodePng(4, 4);
  // Half a PNG still has a valid signature, so the failure has to come from the decoding itself.
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(image.Decode(cut, &error));
  // Begins with the marker bytes of a JPEG but has no image behind them.
  EXPECT_FALSE(image.Decode("\xFF\xD8\xFF\xE0 broken", &error));
}

}  // namespace
