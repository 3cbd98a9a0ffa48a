#include "commands_process/run_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void touch(const fs::path& p) {
  std::ofstream(p) << "x";
}

// Each claim of one wanted name by a track of the run, and what changes on disk
// before it: the run goes on numbering from the highest number it gave, skipping
// names taken on disk, and never goes back to a lower number freed meanwhile.
TEST(ClaimNumberedPath, GoesOnFromTheHighestNumberTheRunGave) {
  struct Step {
    std::string wanted;
    std::vector<std::string> create;  // appear on disk before the claim
    std::vector<std::string> remove;  // vanish from disk before the claim
    std::string answer;
  };
  struct Case {
    const char* shows;
    std::vector<std::string> present;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"many claims of one name take the numbers in order",
       {"Ana - Lluvia.mp3"},
       {{"Ana - Lluvia.mp3", {}, {}, "Ana - Lluvia (2).mp3"},
        {"Ana - Lluvia.mp3", {}, {}, "Ana - Lluvia (3).mp3"},
        {"Ana - Lluvia.mp3", {}, {}, "Ana - Lluvia (4).mp3"},
        {"Ana - Lluvia.mp3", {}, {}, "Ana - Lluvia (5).mp3"}}},
      {"a name taken on disk meanwhile is skipped",
       {"Ana - Lluvia.mp3"},
       {{"Ana - Lluvia.mp3", {}, {}, "Ana - Lluvia (2).mp3"},
        {"Ana - Lluvia.mp3",
         {"Ana - Lluvia (3).mp3", "Ana - Lluvia (4).mp3"},
         {},
         "Ana - Lluvia (5).mp3"},
        {"Ana - Lluvia.mp3", {}, {}, "Ana - Lluvia (6).mp3"}}},
      {"a lower name freed on disk meanwhile is not gone back to",
       {"Ana - Lluvia.mp3", "Ana - Lluvia (2).mp3"},
       {{"Ana - Lluvia.mp3", {}, {}, "Ana - Lluvia (3).mp3"},
        {"Ana - Lluvia.mp3", {}, {"Ana - Lluvia (2).mp3"}, "Ana - Lluvia (4).mp3"},
        {"Ana - Lluvia.mp3", {}, {}, "Ana - Lluvia (5).mp3"}}},
      {"names of their own are numbered apart",
       {"LEEME", ".oculto"},
       {{"LEEME", {}, {}, "LEEME (2)"},
        {".oculto", {}, {}, ".oculto (2)"},
        {"LEEME", {}, {}, "LEEME (3)"}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    RunPaths run;
    for (const auto& name : c.present) touch(dir.path() / name);
    for (const Step& step : c.steps) {
      for (const auto& name : step.create) touch(dir.path() / name);
      for (const auto& name : step.remove) fs::remove(dir.path() / name);
      EXPECT_EQ(claim_numbered_path(&run, dir.path() / step.wanted), dir.path() / step.answer)
          << c.shows;
    }
  }
}

// The run holds what it gave, also under another spelling of the folder.
TEST(ClaimNumberedPath, HoldsWhatItGaveUnderAnySpellingOfTheFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  fs::create_directory_symlink(dir.path() / "out", dir.path() / "enlace");
  RunPaths run;
  const fs::path given = claim_numbered_path(&run, dir.path() / "out" / "Tema.mp3");
  EXPECT_EQ(given, dir.path() / "out" / "Tema (2).mp3");
  EXPECT_FALSE(claim_path(&run, dir.path() / "enlace" / "Tema (2).mp3"));
  EXPECT_FALSE(claim_path(&run, dir.path() / "out" / "." / "Tema (2).mp3"));
  EXPECT_TRUE(claim_path(&run, dir.path() / "enlace" / "Tema.mp3"));
  EXPECT_EQ(claim_numbered_path(&run, dir.path() / "enlace" / "Tema.mp3"),
            dir.path() / "enlace" / "Tema (3).mp3");
}

}  // namespace
}  // namespace velmora
