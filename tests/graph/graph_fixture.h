// The graph tests' fixture: the engine fixture (pool, balance check) with the
// qveaa maps loaded and a LogHandler that records each message with its
// arguments, read by the message's signature.
#ifndef TESTS_GRAPH_GRAPH_FIXTURE_H
#define TESTS_GRAPH_GRAPH_FIXTURE_H

#include <cstdarg>
#include <string>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "graph/graph.h"
#include "graph/grlabels.h"
#include "base/grparms.h"
#include "graph/grthin.h"
#include "kernel/qvk.h"

namespace graph_test {

struct Msg {
  int32_t level;
  int32_t number;     // catalogue number
  std::string args;   // the arguments, comma separated
};

struct MsgLog {
  LogHandler base;
  std::vector<Msg> msgs;

  static std::string Text(int32_t len, const char16_t* p) { return qvk::ToUtf8(std::u16string_view(p, len)); }

  static int32_t PrintMsg(LogHandler* h, int32_t level, int32_t code, ...) {
    va_list ap;
    va_start(ap, code);
    const int32_t number = code - QVEGR_MSG_BASE;
    // One signature per message: i int, t (length, UTF-16 text), g double.
    const char* sig = "";
    switch (number) {
      case 500: sig = "tii"; break;
      case 501: sig = "gii"; break;
      case 503: sig = "tt"; break;
      case 504: sig = "ii"; break;
      case 505: sig = "iitti"; break;
      case 506: sig = "iiggi"; break;
      case 507: sig = "iii"; break;
    }
    std::string args;
    for (const char* s = sig; *s; ++s) {
      if (!args.empty()) args += ",";
      if (*s == 'i') {
        args += std::to_string(va_arg(ap, int32_t));
      } else if (*s == 'g') {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", va_arg(ap, double));
        args += buf;
      } else {
        const int32_t len = va_arg(ap, int32_t);
        args += Text(len, va_arg(ap, const char16_t*));
      }
    }
    va_end(ap);
    reinterpret_cast<MsgLog*>(h)->msgs.push_back({level, number, args});
    return 0;
  }
  static int32_t PrintText(LogHandler*, int32_t, const char16_t*, int32_t, ...) { return 0; }
  static int32_t Merge(LogHandler*, QvJournal*) { return 0; }
  MsgLog() { base = {PrintMsg, PrintText, Merge}; }
};

class GraphFixture : public engine_test::EngineFixture {
 protected:
  static void SetUpTestSuite() { eaa_ = static_cast<QvEaa*>(qvk::Kernel()->qvExtLoad(u"qveaa", 5, nullptr)); }
  static void TearDownTestSuite() {
    qvExtRelease(eaa_);
    eaa_ = nullptr;
  }
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_NE(eaa_, nullptr) << "libqveaa.so not found in " << qvk::ModuleDir();
    env_.eaa = eaa_;
    env_.log = &msgLog_.base;
    int32_t rc = -1;
    parms_ = GraphParms_Create(&env_, &rc);
    ASSERT_EQ(rc, 0);
  }
  void TearDown() override {
    qvk::SetFaultPlan({});
    QVGR_GraphParms_Free(parms_);
    EngineFixture::TearDown();
  }

  // Messages with this catalogue number.
  std::vector<Msg> Msgs(int32_t number) const {
    std::vector<Msg> out;
    for (const Msg& m : msgLog_.msgs)
      if (m.number == number) out.push_back(m);
    return out;
  }

  // A finalised graph of n nodes with the given direction and link attributes.
  Graph* NewGraph(int32_t n, int32_t direction, bool weights = false, bool linkIds = false) {
    int32_t rc = -1;
    Graph* g = Graph_Alloc(&env_, n, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Graph_DeclareDirection(g), 0);
    if (weights) {
      EXPECT_EQ(Graph_DeclareLinkWeight(g), 0);
      EXPECT_EQ(Graph_DeclareLinkWeight2(g), 0);
    }
    if (linkIds) {
      EXPECT_EQ(Graph_DeclareLinkAttr(g, LINKATTR_ID, ATTR_INT), 0);
    }
    EXPECT_EQ(Graph_Finalize(g), 0);
    EXPECT_EQ(Graph_SetDirection(g, direction), 0);
    return g;
  }

  // Other-end ids of a node's adjacency, in order.
  static std::vector<int32_t> Adjacency(const Graph* g, int32_t id) {
    std::vector<int32_t> out;
    const GraphNode* node = Graph_GetNode(g, id);
    for (int32_t i = 0; i < GraphNode_GetDegree(node); ++i)
      out.push_back(GraphLink_OtherEnd(GraphNode_GetLink(node, i), node)->id);
    return out;
  }

  static QvEaa* eaa_;
  MsgLog msgLog_;
  GraphParms* parms_ = nullptr;
};

inline QvEaa* GraphFixture::eaa_ = nullptr;

}  // namespace graph_test

#endif
