// The script tester's test folder listing and its test run through the engine.
#include "tester/HarvoTester.h"

#include "engine/ScriptEngine.h"
#include "platform/paths.h"

namespace cv::tester {

namespace fs = std::filesystem;

// Lists the test folder's scripts and runs one in the engine, where CTesterSink turns each message
// or written article into a row and then pumps the output, so a window can react during the run.
fs::path TestFolder() { return cv::paths::ArticlesFolder() / "scripts" / "test"; }

std::vector<std::string> ListTestScripts(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::path& file : cv::paths::FindFiles(folder, "*harvo.txt")) {
    if (names.size() >= kMaxScripts) break;
    names.push_back(file.filename().string());
  }
  return names;
}

void CTesterSink::OnEngineMessage(const std::string& text, int /*kind*/) {
  output_->AppendRow(text);
  output_->Pump();
}

void CTesterSink::OnArticleWritten(const cv::engine::WrittenArticle& article) {
  output_->AppendRow(article.title);
  output_->Pump();
}

int RunTestScript(const fs::path& folder, const std::string& name, ITesterOutput* output) {
  CTesterSink sink(output);
  int result = 0;
  {
    // The inner scope destroys the engine before "Done !" is added, so that row comes last.
    engine::CScriptEngine engine(&sink);
    engine.SetFlavour(engine::EngineFlavour::Tester());
    engine.SetDownloadImages(true);
    // Folder and name are joined by plain concatenation, so dir must end in the slash.
    const std::string dir = folder.string() + "/";
    result = engine.RunTestScript(dir + name, dir);
  }
  output->AppendRow("Done !");
  return result;
}

}  // namespace cv::tester
