// open_dialog answers from the queue, then from the handler, else cancels.
#include "plimsa_host.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Checks where open_dialog takes its answer from: names pushed on the host's queue first, then the
// installed handler, and a cancel when neither gives a file. The tests push names or set up
// answer(), then call ask(), which joins the dialog's folder id and bare name into one full name
// to compare. Queue and handler belong to the host and outlast a test, so the fixture resets both.
std::string s_handler_answer;
int s_handler_calls = 0;

int PLIMSA_CDECL answer(void *, char *file, size_t size) {
  ++s_handler_calls;
  // An empty answer is the handler's way to cancel: it returns 0 and leaves the buffer unwritten.
  if (s_handler_answer.empty()) return 0;
  std::snprintf(file, size, "%s", s_handler_answer.c_str());
  return 1;
}

// The chosen file's full name, or "<cancel>".
std::string ask() {
  char name[PLIMSA_MAX_PATH_CHARS] = "";
  short folder = 0;
  if (open_dialog(name, &folder, nullptr, nullptr, 0) != 0) return "<cancel>";
  char full[PLIMSA_MAX_PATH_CHARS];
  if (path_topotentialname(folder, name, full, 0) != 0) return "<too long>";
  EXPECT_EQ(std::string(name).find('/'), std::string::npos);
  return full;
}

class Dialog : public testing::Test {
 protected:
  void SetUp() override {
    plimsa_host_dialog_clear();
    s_handler_calls = 0;
    s_handler_answer.clear();
  }
  void TearDown() override {
    plimsa_host_dialog_clear();
    plimsa_host_set_dialog_handler(nullptr, nullptr);
  }
  TempDir dir;
};

}  // namespace

TEST_F(Dialog, AnswersComeInQueueOrder) {
  std::string a = dir.file("a.mp3");
  std::string b = dir.file("sub/b.mp3");
  ASSERT_EQ(plimsa_host_dialog_push(a.c_str()), PLIMSA_ERR_NONE);
  // A queued null is an answer of its own: it cancels one dialog, and b stays next in line.
  ASSERT_EQ(plimsa_host_dialog_push(nullptr), PLIMSA_ERR_NONE);
  ASSERT_EQ(plimsa_host_dialog_push(b.c_str()), PLIMSA_ERR_NONE);
  EXPECT_EQ(ask(), a);
  EXPECT_EQ(ask(), "<cancel>");
  EXPECT_EQ(ask(), b);
  EXPECT_EQ(ask(), "<cancel>") << "nothing queued and no handler";
}

TEST_F(Dialog, TheHandlerAnswersWhenNothingIsQueued) {
  std::string a = dir.file("a.mp3");
  std::string b = dir.file("b.mp3");
  plimsa_host_set_dialog_handler(answer, nullptr);
  ASSERT_EQ(plimsa_host_dialog_push(a.c_str()), PLIMSA_ERR_NONE);
  EXPECT_EQ(ask(), a);
  EXPECT_EQ(s_handler_calls, 0);
  s_handler_answer = b;
  EXPECT_EQ(ask(), b);
  s_handler_answer.clear();
  EXPECT_EQ(ask(), "<cancel>");
  // Two, not three: the queued a never reached the handler, while b and the cancel each did.
  EXPECT_EQ(s_handler_calls, 2);
}

TEST_F(Dialog, AnAnswerThatIsNoFileCancels) {
  dir.folder("folder.mp3");
  ASSERT_EQ(plimsa_host_dialog_push((dir.path() + "/gone.mp3").c_str()), PLIMSA_ERR_NONE);
  ASSERT_EQ(plimsa_host_dialog_push((dir.path() + "/folder.mp3").c_str()), PLIMSA_ERR_NONE);
  EXPECT_EQ(ask(), "<cancel>");
  EXPECT_EQ(ask(), "<cancel>");
}
