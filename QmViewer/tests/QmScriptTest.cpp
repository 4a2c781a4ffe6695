// The display script on configurations written by the tests: which
// protocols a study is offered and in which order, preview bodies, base
// protocols, saving names, prior rules, list entries, defaults and deletes,
// and the user's file after a save.
#include "CfItem.h"
#include "CfList.h"
#include "FxFolder.h"
#include "FxFrame.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "PriorRule.h"
#include "ProtocolSaveOptions.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmScript.h"
#include "QmTestSupport.h"
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the display script against real configuration files in a scratch directory. A test hands
// Start the text of a base and a user file, the fixture loads both into this configuration, which
// it has made the current one, and the script then works on whatever configuration is current.
// Offers, defaults and deletes are read back through the same object, or through a second one that
// loads the files again after a save. The item list is made public here so that tests can load it,
// count it and empty it between table rows.
class TestConfig : public CQmConfig {
 public:
  ~TestConfig() override { m_List.Close(); }
  using CFxConfig::m_List;
};

// A configuration of a base file (layer 0) and a user file, made current.
class QmScriptStore : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the current configuration does not point at m_config
  // once that is gone.
  ~QmScriptStore() override { CGLConfig::Set(m_pPrevious); }

  // Adds to the list without emptying it, so a test that calls this once per table row must close
  // the list first. The base is loaded before the user file, and without strUser the user file is
  // written empty.
  void Start(const std::string& strBase, const std::string& strUser = "") {
    qmtest::WriteFile(m_scratch / "Polyscope.base", strBase);
    qmtest::WriteFile(m_scratch / "Polyscope.user.tester", strUser);
    m_config.m_List.LoadFile((m_scratch / "Polyscope.base").c_str(), -1);
    m_config.m_List.LoadFile((m_scratch / "Polyscope.user.tester").c_str(), 2);
    // A fixed seed gives code that draws on rand() the same sequence in every run.
    std::srand(7);
  }
  // A study of that modality with procedure codes (each its own name).
  CFxStudy* Study(const char* pszModality, const std::vector<const char*>& codes = {},
                  const char* pszProcedure = "") {
    // The reference taken here belongs to the fixture: TearDown gives it back, so tests use the
    // pointer without releasing it.
    auto* pStudy = new CFxStudy;
    pStudy->Attach();
    auto* pInfo = new CFxStudyInfo;
    pInfo->SetModality(pszModality);
    pInfo->SetProcedure(pszProcedure);
    CStringArray arrCodes;
    CArray<int, int> arrIDs;
    for (const char* pszCode : codes) {
      arrCodes.Add(pszCode);
      arrIDs.Add(0);
    }
    // The codes serve as names too, and the three arrays run in parallel, one ID of 0 for each
    // code. The order of the codes is kept, which the protocol order depends on.
    pInfo->SetProcedureXs(arrCodes, arrCodes, arrIDs);
    pStudy->SetInfo(pInfo);
    m_studies.emplace_back(pStudy);
    return pStudy;
  }
  // Returns the header nodes in the order of the list that the script filled. Its result and error
  // code are dropped here, so a refused call looks like an empty offer; tests that care call
  // GetStudyProtocols themselves.
  std::vector<std::string> Offered(CFxStudy* pStudy) {
    CCfList list;
    int nError = 0;
    m_script.GetStudyProtocols(nError, nullptr, pStudy, &list);
    std::vector<std::string> headers;
    for (int i = 0; i < list.GetSize(); ++i) headers.emplace_back(list.GetAt(i)->GetNode());
    list.RemoveAll(FALSE);
    return headers;
  }
  // The marker tells a missing entry from one that is stored empty, which the delete tests rely
  // on.
  CString Value(const char* pszNode, const char* pszEntry) { return m_config.GetValue(pszNode, pszEntry, "<none>"); }
  // Comes after the test body, so folders made there are gone before their study, and before the
  // fixture's destructor, so the test's configuration is still current here.
  void TearDown() override {
    for (CFxStudy* pStudy : m_studies) pStudy->Release();
  }

  qmtest::Scratch m_scratch;
  TestConfig m_config;
  // Must stay below m_config: members are initialised in order of declaration, and Set is given
  // the address of a finished object.
  CGLConfig* m_pPrevious = CGLConfig::Set(&m_config);
  CQmScript m_script;
  std::vector<CFxStudy*> m_studies;
};

// Headers A to E with their bodies, and a header without body.
const char kHeaders[] =
    "Protocol`A`Name={Alpha}\nProtocol`A`Node={Panel`A}\n"
    "Protocol`B`Name={Beta}\nProtocol`B`Node={Panel`B}\n"
    "Protocol`C`Name={Gamma}\nProtocol`C`Node={Panel`C}\n"
    "Protocol`D`Name={Delta}\nProtocol`D`Node={Panel`D}\n"
    "Protocol`E`Name={Epsilon}\nProtocol`E`Node={Panel`E}\n"
    "Protocol`Z`Name={Unlisted}\nProtocol`Z`Node={Panel`Z}\n"
    "Protocol`N`Name={No body}\n";

// Candidates are collected from the lists of the study's procedures and then from its modality,
// and one default moves to the front. In the first row P1 gives C, D and CT gives A, B; P1's
// default D is taken before CT's default B, which turns C, D, A, B into D, C, A, B.
TEST_F(QmScriptStore, StudyProtocolsInOrder) {
  const struct {
    const char* what;
    // Appended to kHeaders, so a row can list headers A to E and Z with a body, N without one, and
    // Q, which does not exist.
    const char* lists;
    const char* modality;
    // The order counts: with P2 before P1 the list and the default of P2 come first, whatever the
    // numbers in the names.
    std::vector<const char*> codes;
    // The list directly under Display`Study is used just when the modality has none of its own: MR
    // falls back to E, while CT with a list of its own gets A alone, even though P1 has no list.
    std::vector<std::string> expected;
  } table[] = {
      {"procedure default before the modality default",
       "Display`Study`CT`Entry`1`Node={Protocol`A}\nDisplay`Study`CT`Entry`2`Node={Protocol`B}\n"
       "Display`Study`CT`P1`Entry`1`Node={Protocol`C}\nDisplay`Study`CT`P1`Entry`2`Node={Protocol`D}\n"
       "Display`Study`CT`Default`Node={Protocol`B}\nDisplay`Study`CT`P1`Default`Node={Protocol`D}\n",
       "CT", {"P1"}, {"Protocol`D", "Protocol`C", "Protocol`A", "Protocol`B"}},
      {"the earlier procedure's default wins",
       "Display`Study`CT`Entry`1`Node={Protocol`A}\n"
       "Display`Study`CT`P1`Entry`1`Node={Protocol`C}\nDisplay`Study`CT`P2`Entry`1`Node={Protocol`D}\n"
       "Display`Study`CT`P1`Default`Node={Protocol`C}\nDisplay`Study`CT`P2`Default`Node={Protocol`D}\n",
       "CT", {"P2", "P1"}, {"Protocol`D", "Protocol`C", "Protocol`A"}},
      {"a default in no list: the first candidate",
       "Display`Study`CT`Entry`1`Node={Protocol`A}\nDisplay`Study`CT`Entry`2`Node={Protocol`B}\n"
       "Display`Study`CT`Default`Node={Protocol`Z}\n",
       "CT", {}, {"Protocol`A", "Protocol`B"}},
      {"listed for procedure and modality: once, at its first place",
       "Display`Study`CT`Entry`1`Node={Protocol`B}\nDisplay`Study`CT`Entry`2`Node={Protocol`A}\n"
       "Display`Study`CT`P1`Entry`1`Node={Protocol`A}\n",
       "CT", {"P1"}, {"Protocol`A", "Protocol`B"}},
      {"no global list for a procedure, the modality falls back",
       "Display`Study`Entry`1`Node={Protocol`E}\nDisplay`Study`CT`Entry`1`Node={Protocol`A}\n", "MR", {"P1"},
       {"Protocol`E"}},
      {"a procedure without list of its own inherits nothing",
       "Display`Study`Entry`1`Node={Protocol`E}\nDisplay`Study`CT`Entry`1`Node={Protocol`A}\n", "CT", {"P1"},
       {"Protocol`A"}},
      {"lists stored in another case, a default in its own node only",
       "Display`Study`ct`entry`1`node={Protocol`A}\nDisplay`Study`ct`p1`Entry`1`Node={Protocol`B}\n"
       "Display`Study`Default`Node={Protocol`B}\n",
       "CT", {"P1"}, {"Protocol`B", "Protocol`A"}},
      {"headers without body are offered nowhere",
       "Display`Study`CT`Entry`1`Node={Protocol`N}\nDisplay`Study`CT`Entry`2`Node={Protocol`Q}\n"
       "Display`Study`CT`Entry`3`Node={Protocol`C}\nDisplay`Study`CT`Default`Node={Protocol`N}\n",
       "CT", {}, {"Protocol`C"}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    // Start only adds, so without this the entries and defaults of the previous row would still be
    // in the list.
    m_config.m_List.Close();
    Start(std::string(kHeaders) + row.lists);
    EXPECT_EQ(Offered(Study(row.modality, row.codes)), row.expected);
  }
}

// A null study is an error, while a study with an empty modality or with no study info at all gets
// an empty offer, although a list for all modalities exists.
TEST_F(QmScriptStore, StudiesWithoutModalityAreOfferedNothing) {
  Start(std::string(kHeaders) + "Display`Study`Entry`1`Node={Protocol`A}\n");
  int nError = 0;
  CCfList list;
  EXPECT_FALSE(m_script.GetStudyProtocols(nError, nullptr, nullptr, &list));
  EXPECT_EQ(nError, 1);
  EXPECT_EQ(Offered(Study("")), std::vector<std::string>{});
  // Made by hand because Study() attaches an info object to each study. It joins m_studies so that
  // TearDown releases it like the others.
  auto* pBare = new CFxStudy;
  pBare->Attach();
  m_studies.push_back(pBare);
  EXPECT_EQ(Offered(pBare), std::vector<std::string>{});
  // The control: the same configuration does offer A to a modality without a list of its own, so
  // the empty results above come from the missing modality.
  EXPECT_EQ(Offered(Study("US")), std::vector<std::string>{"Protocol`A"});
}

// A survey node is looked up first, and failing that the body is derived from the first protocol
// offered. Panel`S`Stack`One loses its part from Stack on and becomes Panel`S`Survey, a plain
// Panel`S gets the Survey part added, and a body that already holds Survey stays whole.
TEST_F(QmScriptStore, SurveyBodies) {
  const struct {
    const char* what;
    const char* config;
    const char* modality;
    // Trailing blanks are dropped before the lookup but inner ones are kept: "HEAD  SCAN  " finds
    // the node "HEAD  SCAN" with its two blanks.
    const char* procedure;
    const char* expected;
  } table[] = {
      {"a survey node of the modality and procedure", "Display`Survey`CT`HEAD  SCAN`Node={Panel`Head}\n", "CT",
       "HEAD  SCAN  ", "Panel`Head"},
      {"the general survey node answers for any study", "Display`Survey`Node={Panel`All}\n", "MR", "KNEE",
       "Panel`All"},
      {"the first protocol's stack body", "Display`Study`CT`Entry`1`Node={Protocol`S}\n"
       "Protocol`S`Node={Panel`S`Stack`One}\n", "CT", "", "Panel`S`Survey"},
      {"a survey body unchanged", "Display`Study`CT`Entry`1`Node={Protocol`S}\n"
       "Protocol`S`Node={Panel`S`Survey`Small}\n", "CT", "", "Panel`S`Survey`Small"},
      {"a plain body", "Display`Study`CT`Entry`1`Node={Protocol`S}\nProtocol`S`Node={Panel`S}\n", "CT", "",
       "Panel`S`Survey"},
      {"no protocol at all", "", "CT", "", "Display`Study`CT"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    m_config.m_List.Close();
    Start(row.config);
    // A preset text shows that each row really writes the result. Even without any protocol the
    // call succeeds and names the modality's own node, Display`Study`CT.
    CString strNode = "unchanged";
    int nError = 0;
    EXPECT_TRUE(m_script.GetSurveyNode(nError, Study(row.modality, {}, row.procedure), &strNode));
    EXPECT_EQ(std::string(strNode), row.expected);
  }
  int nError = 0;
  CString strNode;
  EXPECT_FALSE(m_script.GetSurveyNode(nError, nullptr, &strNode));
  EXPECT_EQ(nError, 1);
}

// Uses the base file from the build directory instead of a text of the test, so a change to the
// delivered protocols, their names or their order shows up here.
TEST_F(QmScriptStore, DeliveredBaseProtocolsServeEveryModality) {
  Start(qmtest::ReadFile(std::string(QOR_BIN_DIR) + "/Polyscope.base"));
  for (const char* pszModality : {"CT", "MR", "US", "XA"}) {
    SCOPED_TRACE(pszModality);
    // The code P1 is there to show that a procedure does not keep a study from the delivered
    // protocols.
    EXPECT_EQ(Offered(Study(pszModality, {"P1"})),
              (std::vector<std::string>{"Protocol`ONEPANEL", "Protocol`TWOPANELS"}));
    CString strNode;
    int nError = 0;
    m_script.GetSurveyNode(nError, Study(pszModality), &strNode);
    EXPECT_EQ(strNode, "Panel`SURVEY");
  }
  EXPECT_TRUE(m_script.IsBaseProtocol("Protocol`ONEPANEL"));
  EXPECT_EQ(Value("Protocol`TWOPANELS", "Name"), "Two Panels");
  // The default of 0 by 0 would come back if the entry were missing or renamed, so 4 by 4 can only
  // come from the file.
  EXPECT_EQ(m_config.GetSize("Panel`SURVEY`Entry`1`01", nullptr, "Layout", CSize(0, 0)), CSize(4, 4));
}

// A header counts as base by the file its Node value comes from, and a header without a value
// takes that of the nearest ancestor. Protocol`U`X has a base ancestor too, but its own value in
// the user file comes first, so it is not a base protocol.
TEST_F(QmScriptStore, BaseProtocolsAndPathDepth) {
  Start("Protocol`A`Node={Panel`A}\nProtocol`Node={Panel`Any}\n", "Protocol`U`X`Node={Panel`U}\n");
  EXPECT_TRUE(m_script.IsBaseProtocol("Protocol`A"));
  EXPECT_TRUE(m_script.IsBaseProtocol("protocol`none"));  // the ancestor answers
  EXPECT_FALSE(m_script.IsBaseProtocol("Protocol`U`X"));
  EXPECT_FALSE(m_script.IsBaseProtocol("Other"));
  // The depth is the number of backquotes plus one, so the empty path has depth 1 and
  // Display`Study`CT, with two backquotes, depth 3.
  EXPECT_EQ(m_script.GetPathDepth(""), 1);
  EXPECT_EQ(m_script.GetPathDepth("Display`Study`CT"), 3);
  EXPECT_EQ(m_script.NoOperation(nullptr, nullptr, nullptr, nullptr), 0);
}

// The third argument decides what a name already in use means: TRUE returns the body of the
// existing protocol, FALSE shows a box, returns an empty body and clears the header. A name not in
// use yields a new header and body.
TEST_F(QmScriptStore, ProtocolNamesResolveOrAreRefused) {
  Start("Protocol`A`Name={Chest}\nProtocol`A`Node={Panel`A}\nProtocol`B`Name={Bare}\n");
  // Records the boxes instead of waiting for a user, so that their number, caption and text can be
  // checked.
  qor::kernel::MessageBoxScript boxes;
  CString strHeader = "old";
  // Save: the existing protocol of that name, in any case.
  EXPECT_STREQ(m_script.ResolveProtocolName("CT", "CHEST", TRUE, &strHeader), "Panel`A");
  EXPECT_EQ(strHeader, "Protocol`A");
  // Save As: refused in any case, nothing written.
  const int nItems = m_config.m_List.GetSize();
  EXPECT_STREQ(m_script.ResolveProtocolName("CT", "chest", FALSE, &strHeader), "");
  // The header still held Protocol`A from the call before, so a caller that looks at it after a
  // refusal cannot overwrite that protocol by mistake.
  EXPECT_EQ(strHeader, "");
  EXPECT_EQ(m_config.m_List.GetSize(), nItems);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, "Error");
  EXPECT_EQ(boxes.Shown()[0].text,
            "A protocol with the name 'chest' already exists. Please specify a different name.\nDetails:\n");
  // A header of that name without body does not count: a new protocol.
  const CString strBody = m_script.ResolveProtocolName("MR", "Bare", TRUE, &strHeader);
  ASSERT_EQ(strHeader.Left(9), "Protocol`");
  // "Protocol`" is nine characters long, so the rest is the generated name, which header and body
  // share.
  const CString strUnique = strHeader.Mid(9);
  EXPECT_EQ(strUnique.GetLength(), 10);
  EXPECT_EQ(strBody, "Panel`" + strUnique);
  EXPECT_EQ(Value(strHeader, "Name"), "Bare");
  EXPECT_EQ(Value(strHeader, "Node"), strBody);
  // The origin is the modality passed in the call.
  EXPECT_EQ(Value(strHeader, "Origin"), "MR");
}

TEST_F(QmScriptStore, PriorRulesRoundTrip) {
  // Number 7 lies beyond the two modalities saved below, so it would survive a save that merely
  // overwrote entries from 1 upwards.
  Start("Panel`P`Prior`Modality`7`Node={old}\n");
  CPriorRule rule;
  rule.m_nCount = 3;
  // With both "all" flags at 0 the two lists take effect; otherwise a load would leave them empty,
  // as the second half of the test shows.
  rule.m_nAllModality = 0;
  rule.m_arrModalities.Add("CT");
  rule.m_arrModalities.Add("MR");
  rule.m_nAllProcedure = 0;
  rule.m_arrProcedures.Add("HEAD");
  rule.m_nIgnoreUnreported = 0;
  rule.m_nUseDateLimit = 1;
  rule.m_dateLimit.SetDate(2023, 9, 4);
  CProtocolSaveOptions options;
  options.m_pRule = &rule;
  m_script.SavePriorRule("Panel`P", &options);
  EXPECT_EQ(Value("Panel`P`Prior", "DateLimit"), "September 04, 2023");
  EXPECT_EQ(Value("Panel`P`Prior`Modality`7", "Node"), "<none>");  // the old list is replaced

  // Read back into a study that has no rule yet.
  auto* pInfo = new CFxStudyInfo;
  // The test's own reference, given back at the end. The info owns whatever rule the loads below
  // attach to it.
  pInfo->Attach();
  m_script.LoadPriorRule("Panel`P", pInfo);
  auto* pRead = dynamic_cast<CPriorRule*>(pInfo->GetAuxInfo());
  ASSERT_NE(pRead, nullptr);
  EXPECT_EQ(pRead->m_nCount, 3);
  EXPECT_EQ(pRead->m_nAllModality, 0);
  ASSERT_EQ(pRead->m_arrModalities.GetSize(), 2);
  EXPECT_EQ(pRead->m_arrModalities[1], "MR");
  ASSERT_EQ(pRead->m_arrProcedures.GetSize(), 1);
  EXPECT_EQ(pRead->m_nIgnoreUnreported, 0);
  // Not set by this test: the value the rule was constructed with has gone through the file as
  // well.
  EXPECT_EQ(pRead->m_nIncludeSameDay, 1);
  EXPECT_EQ(pRead->m_nUseDateLimit, 1);
  EXPECT_EQ(pRead->m_dateLimit, COleDateTime(2023, 9, 4, 0, 0, 0));

  // "All modalities" leaves the stored list, which a load then ignores.
  rule.m_nAllModality = 1;
  m_script.SavePriorRule("Panel`P", &options);
  EXPECT_EQ(Value("Panel`P`Prior`Modality`1", "Node"), "CT");
  m_script.LoadPriorRule("Panel`P", pInfo);
  // A second load fills the rule that is already attached rather than replacing it, so pRead stays
  // usable, and its two modalities are removed because the flag now covers all of them.
  EXPECT_EQ(pInfo->GetAuxInfo(), pRead);
  EXPECT_EQ(pRead->m_arrModalities.GetSize(), 0);

  // Without a rule the body says "no prior studies": a load drops the rule.
  options.m_pRule = nullptr;
  m_script.SavePriorRule("Panel`P", &options);
  EXPECT_EQ(Value("Panel`P`Prior", "Load"), "0");
  m_script.LoadPriorRule("Panel`P", pInfo);
  // The rule is detached by this load, so pRead must not be used from here on.
  EXPECT_EQ(pInfo->GetAuxInfo(), nullptr);
  pInfo->Release();
}

// Load is 1, so a rule is made whatever the other values are. A count that is no number becomes 0,
// a flag with no entry reads as 0, and a date that cannot be parsed leaves a valid date of value
// 0.0 instead of an invalid one.
TEST_F(QmScriptStore, UnreadablePriorValuesTakeTheDefaults) {
  Start("Panel`P`Prior`Load={1}\nPanel`P`Prior`Count={many}\nPanel`P`Prior`DateLimit={not a date}\n");
  auto* pInfo = new CFxStudyInfo;
  pInfo->Attach();
  m_script.LoadPriorRule("Panel`P", pInfo);
  auto* pRule = dynamic_cast<CPriorRule*>(pInfo->GetAuxInfo());
  ASSERT_NE(pRule, nullptr);
  EXPECT_EQ(pRule->m_nCount, 0);
  EXPECT_EQ(pRule->m_nAllModality, 0);
  EXPECT_EQ(pRule->m_dateLimit.GetStatus(), COleDateTime::valid);
  EXPECT_EQ(double(pRule->m_dateLimit), 0.0);
  pInfo->Release();
}

// The modality list is copied because its flag is 0. The procedure flag keeps its constructed
// value, so the source's HEAD is not copied and the target's OLD is removed: the target ends with
// one modality and no procedure.
TEST(PriorRule, AssignmentCopiesListsOnlyWhenUsed) {
  CPriorRule source;
  source.m_nCount = 4;
  source.m_nAllModality = 0;
  source.m_arrModalities.Add("CT");
  source.m_arrProcedures.Add("HEAD");  // ignored: all procedures
  source.m_nUseDateLimit = 1;
  source.m_dateLimit = COleDateTime(2020, 1, 2, 0, 0, 0);
  CPriorRule target;
  target.m_arrProcedures.Add("OLD");
  target = source;
  EXPECT_EQ(target.m_nCount, 4);
  ASSERT_EQ(target.m_arrModalities.GetSize(), 1);
  EXPECT_EQ(target.m_arrProcedures.GetSize(), 0);
  EXPECT_EQ(target.m_nUseDateLimit, 1);
  EXPECT_EQ(target.m_dateLimit, source.m_dateLimit);
  CPriorRule fresh;
  // Six members starting at 1 add up to 6; the date limit is the one switch that starts off.
  EXPECT_EQ(fresh.m_nLoad + fresh.m_nCount + fresh.m_nAllModality + fresh.m_nAllProcedure +
                fresh.m_nIgnoreUnreported + fresh.m_nIncludeSameDay,
            6);
  EXPECT_EQ(fresh.m_nUseDateLimit, 0);
}

TEST_F(QmScriptStore, EntriesAndDefaults) {
  Start(std::string(kHeaders) + "Display`Study`CT`Default`Node={Protocol`B}\n");
  m_script.AddProtocolEntry(nullptr, "CT", "", "Protocol`A");
  // Only the direct children count: the default naming B stops an entry,
  // so B, in no list, is not offered and the first candidate leads.
  m_script.AddProtocolEntry(nullptr, "CT", " ", "protocol`b");
  // The blanks around the modality are trimmed, otherwise the entry would land under another node
  // and C would be missing from the offer below.
  m_script.AddProtocolEntry(nullptr, " CT ", "P1", "Protocol`C");
  EXPECT_EQ(Offered(Study("CT", {"P1"})), (std::vector<std::string>{"Protocol`C", "Protocol`A"}));

  CFxFolder folder(Study("CT"), nullptr);
  CFxFrame* pFrame = folder.CreateFrame(0);
  int nError = 0;
  // Without a frame nothing is set, although the header and the target node are valid.
  EXPECT_FALSE(m_script.SetDefaultProtocol(nError, nullptr, "Alpha", "Protocol`A", "CT", "", "Display`Study`CT"));
  // An empty recorded protocol makes nothing the default.
  EXPECT_FALSE(m_script.SetDefaultProtocol(nError, pFrame, "", "", "CT", "", "Display`Study`CT"));
  EXPECT_EQ(Value("Display`Study`CT`Default", "Node"), "Protocol`B");
  EXPECT_TRUE(m_script.SetDefaultProtocol(nError, pFrame, "Delta", "Protocol`D", "CT", "P1", "Display`Study`CT`P1"));
  EXPECT_EQ(Value("Display`Study`CT`P1`Default", "Node"), "Protocol`D");
  // No entry was ever added for D, and a default in no list is not offered, so setting the default
  // has also entered D in P1's list. The list C, D followed by CT's A becomes D, C, A.
  EXPECT_EQ(Offered(Study("CT", {"P1"})),
            (std::vector<std::string>{"Protocol`D", "Protocol`C", "Protocol`A"}));
}

TEST_F(QmScriptStore, DeletesRemoveHeaderBodyAndResetTheDefault) {
  // The headers X, Y, W and V`V2 are damaged on purpose: their bodies name the whole Panel tree,
  // the System node, nothing, and the header's own parent.
  Start(std::string(kHeaders) + "Panel`A`Entry`1`01`Rect={0,0,10,10}\nPanel`B`Entry`1`01`Rect={0,0,10,10}\n"
                                "Display`Study`CT`Entry`1`Node={Protocol`A}\nDisplay`Study`CT`Default`Node={Protocol`A}\n"
                                "System`Keep={1}\nProtocol`X`Node={Panel}\nProtocol`Y`Node={System}\n"
                                "Protocol`W`Node={}\nProtocol`V`V2`Node={Protocol`V}\n");
  int nError = 0;
  // Deleting B, which is not the default, still resets CT's default.
  EXPECT_TRUE(m_script.DeleteProtocol(nError, nullptr, "CT", nullptr, "Beta", "Protocol`B"));
  EXPECT_EQ(Value("Protocol`B", "Name"), "<none>");
  EXPECT_EQ(Value("Panel`B`Entry`1`01", "Rect"), "<none>");
  // A reset default holds the path of its own list. That is no protocol, so the first candidate
  // leads and A is still offered.
  EXPECT_EQ(Value("Display`Study`CT`Default", "Node"), "Display`Study`CT");
  EXPECT_EQ(Value("Panel`A`Entry`1`01", "Rect"), "0,0,10,10");
  EXPECT_EQ(Offered(Study("CT")), std::vector<std::string>{"Protocol`A"});

  // Damaged headers lose only themselves.
  for (const char* pszHeader : {"Protocol`X", "Protocol`Y", "Protocol`W", "Protocol`V`V2"}) {
    SCOPED_TRACE(pszHeader);
    EXPECT_TRUE(m_script.DeleteProtocol(nError, nullptr, "CT", nullptr, "", pszHeader));
    EXPECT_EQ(Value(pszHeader, "Node"), "<none>");
  }
  // Y names System as its body and X names Panel. Had the delete followed them, this value and the
  // panel checked next would be gone.
  EXPECT_EQ(Value("System", "Keep"), "1");
  EXPECT_EQ(Value("Panel`A`Entry`1`01", "Rect"), "0,0,10,10");
  EXPECT_EQ(Value("Protocol`C", "Node"), "Panel`C");

  // An empty recorded header deletes nothing.
  const int nItems = m_config.m_List.GetSize();
  // The unchanged item count shows that an empty header is not taken for a path that matches
  // everything.
  EXPECT_FALSE(m_script.DeleteProtocol(nError, nullptr, "CT", nullptr, "", ""));
  EXPECT_EQ(m_config.m_List.GetSize(), nItems);
}

TEST_F(QmScriptStore, SavedProtocolsReachTheUsersFile) {
  Start(kHeaders);
  CFxFolder folder(Study("CT", {"P1"}), nullptr);
  CFxFrame* pFrame = folder.CreateFrame(0);
  CPriorRule rule;
  CProtocolSaveOptions options;
  // Lets the second save under "MINE" find the protocol saved as "Mine"; without it the name would
  // be refused as already in use.
  options.m_nOverwrite = 1;
  options.m_nMakeDefault = 1;
  options.m_pRule = &rule;
  options.m_strModality = "CT";
  options.m_strCode = "P1";
  CQmDesk desk(nullptr);
  CQmDesk* pDesk = &desk;
  int nError = 0;
  // A missing desk and missing options are each refused before the first real save, which the
  // header count further down would otherwise show.
  EXPECT_FALSE(m_script.SaveProtocol(nError, nullptr, pFrame, "Mine", 0, &options));
  EXPECT_FALSE(m_script.SaveProtocol(nError, pDesk, pFrame, "Mine", 0, nullptr));
  ASSERT_TRUE(m_script.SaveProtocol(nError, pDesk, pFrame, "Mine", 0, &options));
  // Copied, because each save writes the header it used back into the options.
  const CString strHeader = options.m_strHeader;
  // "Save..." twice keeps one header.
  ASSERT_TRUE(m_script.SaveProtocol(nError, pDesk, pFrame, "MINE", 0, &options));
  EXPECT_EQ(options.m_strHeader, strHeader);

  // A second configuration reads both files from disk, so the checks see what was written and not
  // what m_config still holds in memory.
  TestConfig reloaded;
  // The script and Offered work on the current configuration, so the new one has to be set before
  // they are asked again.
  CGLConfig::Set(&reloaded);
  reloaded.m_List.LoadFile((m_scratch / "Polyscope.base").c_str(), -1);
  reloaded.m_List.LoadFile((m_scratch / "Polyscope.user.tester").c_str(), 2);
  CStringArray arrHeaders;
  reloaded.GetNodeList("Protocol", nullptr, arrHeaders);
  // The seven headers of kHeaders, A to E, Z and N, plus the one saved.
  EXPECT_EQ(arrHeaders.GetSize(), 8);
  const CString strBody = reloaded.GetValue(strHeader, "Node", "");
  EXPECT_EQ(strBody, "Panel`" + strHeader.Mid(9));
  EXPECT_EQ(reloaded.GetValue(strBody + "`Prior", "Load", ""), "1");
  EXPECT_EQ(reloaded.GetValue("Display`Study`CT`P1`Default", "Node", ""), strHeader);
  EXPECT_FALSE(m_script.IsBaseProtocol(strHeader));
  // The base text has no lists at all, so the one protocol offered comes from the entry that the
  // save made for P1.
  EXPECT_EQ(Offered(Study("CT", {"P1"})), std::vector<std::string>{std::string(strHeader)});
  // The reloaded configuration is a local and is destroyed first. Without this line the desk, the
  // folder and the studies would be torn down with a destroyed configuration as the current one.
  CGLConfig::Set(&m_config);
}

}  // namespace
