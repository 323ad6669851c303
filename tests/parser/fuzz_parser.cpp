// Fuzz entry for the statement parser: program text framed into calls, each
// call parsed with the procedure's grammar against two small inputs. Whatever
// the text, the parse must end without a crash, a leak or an overrun.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "ds/qvds.h"
#include "kernel/qvk.h"
#include "nodrix_grammar_tables.h"
#include "qvdscalls.h"
#include "qvparse.h"
#include "qvprochost.h"

namespace {

// A work library with the inputs the seed programs name, and a silent log.
void Prepare() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  char tmpl[] = "/tmp/nodrix-fuzz-parse-XXXXXX";
  if (mkdtemp(tmpl) != nullptr) {
    const std::string dir = tmpl;
    std::ofstream(dir + "/links.csv") << "from,to,weight,label,x1,x2,x3\n1,2,0.5,a,1,2,3\n";
    std::ofstream(dir + "/nodes.csv") << "id,label,weight\n1,a,1\n";
    qvproc::DataSets().Libs().SetWork(dir);
  }
  static std::FILE* devnull = std::fopen("/dev/null", "w");
  if (devnull) qvk::SetLogFile(devnull);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // long inputs only slow the search
  Prepare();
  qvproc::Program program;
  qvproc::FrameError err;
  if (!qvproc::FrameProgram(std::string_view(reinterpret_cast<const char*>(data), size), &program, &err)) return 0;
  qvproc::CallAllocator alloc;
  for (const qvproc::Call& call : program.calls) {
    ProcControl ctrl{};
    const int32_t mode = size > 0 && (data[0] & 1) ? qvparse::kModeSem | qvparse::kModeSyn : 0;
    (void)qvparse::ParseStatements(&NodrixGrammar, call.statements, &ctrl, mode, alloc.get());
    for (QvStmt* s = ctrl.firstStmt; s; s = s->next) {
      // Touch every slot and list element the parse produced.
      volatile uint8_t sink = 0;
      for (int32_t i = 0; i < s->slotCount; ++i) sink = sink + s->slots[i].set;
      for (int32_t i = 0; i < s->flagBytes; ++i) sink = sink + s->flags[i];
    }
    alloc.ReleaseAll();
    qvproc::EndCallDataSets();
  }
  return 0;
}
