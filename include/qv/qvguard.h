// The guard around an entry of a table of operations: no exception leaves a
// module through it. `QvGuarded<F>` is a function of F's own type that calls
// F and turns std::bad_alloc (operator new and the standard containers out
// of memory) into QV_NOMEM and any other standard exception into
// QV_ARGERROR: an int32_t result is that status, a pointer result is null, any
// other result is zero, and a trailing `int32_t*` out-parameter (the status
// of a create or a getter) receives the status too. Exceptions that are not
// standard ones (the host's termination of a call) pass through.
#ifndef QV_QVGUARD_H
#define QV_QVGUARD_H

#include <cstdint>
#include <exception>
#include <new>
#include <tuple>
#include <type_traits>

#include "qv/qvstatus.h"

namespace qvguard {

template <typename... A>
void SetTrailingStatus(int32_t status, A... args) {
  if constexpr (sizeof...(A) > 0) {
    using Last = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
    if constexpr (std::is_same_v<Last, int32_t*>) {
      int32_t* out = std::get<sizeof...(A) - 1>(std::forward_as_tuple(args...));
      if (out != nullptr) *out = status;
    }
  }
}

template <typename R, typename... A>
R Failed(int32_t status, A... args) {
  SetTrailingStatus<A...>(status, args...);
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_same_v<R, int32_t>) {
    return status;
  } else {
    return R{};
  }
}

template <auto F>
struct Guard;

template <typename R, typename... A, R (*F)(A...)>
struct Guard<F> {
  static R Call(A... args) {
    try {
      return F(args...);
    } catch (const std::bad_alloc&) {
      return Failed<R, A...>(QV_NOMEM, args...);
    } catch (const std::exception&) {
      return Failed<R, A...>(QV_ARGERROR, args...);
    }
  }
};

}  // namespace qvguard

template <auto F>
inline constexpr auto QvGuarded = &qvguard::Guard<F>::Call;

#endif
