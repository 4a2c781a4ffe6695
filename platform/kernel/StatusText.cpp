#include "kernel/StatusText.h"

#include <mutex>
#include <utility>

namespace qor::kernel {

namespace {

struct Seam {
  std::mutex lock;
  StatusTextPoster poster;
};

Seam& TheSeam() {
  static Seam seam;
  return seam;
}

}  // namespace

StatusTextPoster SetStatusTextPoster(StatusTextPoster poster) {
  Seam& seam = TheSeam();
  std::lock_guard<std::mutex> guard(seam.lock);
  std::swap(seam.poster, poster);
  return poster;
}

BOOL PostStatusText(int nPane, LPCSTR pszText) {
  StatusTextPoster poster;
  {
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> guard(seam.lock);
    poster = seam.poster;
  }
  // Called outside the lock: the poster may post from any thread.
  return poster ? poster(nPane, pszText) : FALSE;
}

}  // namespace qor::kernel
