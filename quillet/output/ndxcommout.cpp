// The community output data sets: OUT_LEVEL, OUT_COMMUNITY, OUT_COMM_LINKS
// and OUT_OVERLAP, written in that order, each closed before the next opens.
#include "output/ndxcommout.h"

#include <cstring>

#include "call/ndxbind.h"
#include "output/ndxout.h"
#include "call/ndxreport.h"

namespace {

using nodrix_out::Fail;
using nodrix_out::InputDesc;

constexpr int32_t kMaxCommVars = 5;

// One community data set: numeric variables, each declared with its own
// descriptor (or the given template) and bound to a local double.
class CommDataSet {
 public:
  CommDataSet(NodrixInfo* info, QvDataSet* ds) : info_(info), ds_(ds) { area_.ds = ds; }

  // Opens the data set and declares `count` variables; template_[i], when
  // set, declares variable i as that input variable (way 1), bound with the
  // double's 8 bytes whatever the template's own length.
  int32_t Declare(const char* const* names, int32_t count, const QvVarDesc* const* templates) {
    int32_t rc = Nodrix_PI->xvputi(ds_, count, 0, &handle_);
    if (rc < 0) {
      handle_ = nullptr;
      return Fail(info_, rc, "xvputi");
    }
    for (int32_t i = 0; i < count; ++i) {
      QvVarDesc desc;
      const QvVarDesc* use = &desc;
      if (templates != nullptr && templates[i] != nullptr && templates[i]->type == QV_VAR_NUMERIC) {
        use = templates[i];
      } else {
        std::memset(&desc, 0, sizeof desc);
        rc = Nodrix_PI->xvnamei(&desc);
        if (rc < 0) return Fail(info_, rc, "xvnamei");
        desc.type = QV_VAR_NUMERIC;
        desc.length = 8;
        desc.name = names[i];
        desc.nameLen = static_cast<int16_t>(std::strlen(names[i]));
      }
      rc = Nodrix_PI->xvputd(handle_, use, 0, &values_[i], 8, 0, 0);
      if (rc < 0) return Fail(info_, rc, "xvputd");
    }
    rc = Nodrix_PI->xvpute(handle_);
    if (rc < 0) return Fail(info_, rc, "xvpute");
    return NODRX_RC_OK;
  }

  double& operator[](int32_t i) { return values_[i]; }

  // Writes the bound values as one observation.
  int32_t Put() {
    int32_t rc = Nodrix_PI->XVPUT(handle_);
    if (rc < 0) return Fail(info_, rc, "XVPUT");
    const int32_t cond = Nodrix_PI->QvDs_AddObs(&area_);
    if (cond < 0) return Fail(info_, cond, "XOADD");
    if (cond != QV_DS_COND_NONE || area_.askCondition != 0) {
      rc = Nodrix_PI->QvDs_IoCondition(&area_, cond, 4);
      if (rc < 0) return Fail(info_, rc, "XOADD");
    }
    return NODRX_RC_OK;
  }

  // Closes a data set that was opened; one never opened is not closed.
  int32_t Close() {
    if (handle_ == nullptr) return NODRX_RC_OK;
    const int32_t rc = Nodrix_PI->xvputt(handle_);
    handle_ = nullptr;
    if (rc < 0) return Fail(info_, rc, "xvputt");
    return NODRX_RC_OK;
  }

 private:
  NodrixInfo* info_;
  QvDataSet* ds_;
  QvDsWrite* handle_ = nullptr;
  QvDsAddArea area_{};
  double values_[kMaxCommVars] = {};
};

}  // namespace

// Every given community data set in turn; the first failure ends the writer
// with its data set unclosed (the host then removes it, so an earlier file
// of that name stays), and the later ones are not written.
int32_t Nodrix_Output_Comm(NodrixInfo* info) {
  VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
  if (inst == nullptr || info->commResult == nullptr) return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_Comm");
  const GraphCommApi* c = inst->api->commApi;
  GraphComm* comm = info->commResult;
  const int32_t L = c->QVGR_GraphComm_GetNumLevels(comm);
  const double* res = c->QVGR_GraphComm_GetResolutions(comm);
  const int32_t* count = c->QVGR_GraphComm_GetNumComm(comm);
  const double* modularity = c->QVGR_GraphComm_GetModularity(comm);
  int32_t** sizes = c->QVGR_GraphComm_GetCommSizes(comm);
  int32_t rc = NODRX_RC_OK;

  if (info->commOutLevel != nullptr) {
    static const char* const names[] = {"level", "resolution", "num_communities", "modularity"};
    CommDataSet out(info, info->commOutLevel);
    if ((rc = out.Declare(names, 4, nullptr)) < 0) return rc;
    for (int32_t l = 0; l < L; ++l) {
      out[0] = l + 1, out[1] = res[l], out[2] = count[l], out[3] = modularity[l];
      if ((rc = out.Put()) < 0) return rc;
    }
    if ((rc = out.Close()) < 0) return rc;
  }

  if (info->commOutCommunity != nullptr) {
    static const char* const names[] = {"level", "resolution", "community_id", "num_nodes"};
    CommDataSet out(info, info->commOutCommunity);
    if ((rc = out.Declare(names, 4, nullptr)) < 0) return rc;
    for (int32_t l = 0; l < L; ++l) {
      for (int32_t k = 0; k < count[l]; ++k) {
        out[0] = l + 1, out[1] = res[l], out[2] = k, out[3] = sizes[l][k];
        if ((rc = out.Put()) < 0) return rc;
      }
    }
    if ((rc = out.Close()) < 0) return rc;
  }

  if (info->commOutCommLinks != nullptr) {
    static const char* const names[] = {"level", "resolution", "from_comm", "to_comm", "link_weight"};
    const int32_t* perLevel = c->QVGR_GraphComm_GetCommLinkCounts(comm);
    const int32_t* from = c->QVGR_GraphComm_GetCommLinkFrom(comm);
    const int32_t* to = c->QVGR_GraphComm_GetCommLinkTo(comm);
    const double* weight = c->QVGR_GraphComm_GetCommLinkWeight(comm);
    const int32_t total = c->QVGR_GraphComm_GetNumCommLinks(comm);
    CommDataSet out(info, info->commOutCommLinks);
    if ((rc = out.Declare(names, 5, nullptr)) < 0) return rc;
    for (int32_t l = 0, g = 0; l < L && perLevel != nullptr; ++l) {
      for (int32_t k = 0; k < perLevel[l] && g < total; ++k, ++g) {
        out[0] = l + 1, out[1] = res[l], out[2] = from[g], out[3] = to[g], out[4] = weight[g];
        if ((rc = out.Put()) < 0) return rc;
      }
    }
    if ((rc = out.Close()) < 0) return rc;
  }

  if (info->commOutOverlap != nullptr) {
    static const char* const names[] = {"node_id", "community_id", "intensity"};
    const QvVarDesc* templates[3] = {InputDesc(info->nodesVarDescs, nodrix_out::N_ID), nullptr, nullptr};
    const int32_t n = c->QVGR_GraphComm_GetNumOverlap(comm);
    const int32_t* node = c->QVGR_GraphComm_GetOverlapNodes(comm);
    const int32_t* community = c->QVGR_GraphComm_GetOverlapComm(comm);
    const double* intensity = c->QVGR_GraphComm_GetOverlapIntensity(comm);
    CommDataSet out(info, info->commOutOverlap);
    if ((rc = out.Declare(names, 3, templates)) < 0) return rc;
    for (int32_t i = 0; i < n; ++i) {
      out[0] = node[i], out[1] = community[i], out[2] = intensity[i];
      if ((rc = out.Put()) < 0) return rc;
    }
    if ((rc = out.Close()) < 0) return rc;
  }
  return NODRX_RC_OK;
}
