/*
 * Runs a runtime with fake modules on a bundle written to disk. Loading puts the prelude before
 * the test's source, stores both in a temporary file and hands its URL to the runtime; starting a
 * component then runs it, and the runtime's callbacks feed the shared log. Output capture is
 * independent of this and swaps a descriptor for a temporary file.
 */
#include "tests/runtime/runtime_harness.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "platform/foundation/bundle.h"

namespace runtime_test {

namespace {

// These are top-level constants, so a bundle cannot declare the same names again at its own top
// level. String() lets bundles report booleans and numbers directly.
constexpr const char* prelude =
    "const TestReporter = NativeModules.TestReporter; const Fake = NativeModules.Fake;"
    " const report = (text) => TestReporter.report(String(text));\n";

// The process id separates test processes running at once, the counter the folders within one
// process.
std::filesystem::path newFolder() {
  static std::atomic<int> counter{0};
  auto folder =
      std::filesystem::temp_directory_path() /
      ("quorvane runtime test " + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

BundleFile::BundleFile(const std::string& source) : folder_(newFolder()) {
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before its URL is looked up.
  std::ofstream(folder_ / "main.jsbundle", std::ios::binary) << source;
  url_ = platform::foundation::Bundle(folder_).urlForResource("main", "jsbundle").value();
}

BundleFile::~BundleFile() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

CapturedOutput::CapturedOutput(int descriptor) : descriptor_(descriptor) {
  // Flushes text buffered earlier while the descriptor still leads to its old target; otherwise it
  // would end up in the capture.
  std::fflush(nullptr);
  file_ = std::tmpfile();
  saved_ = ::dup(descriptor_);
  if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), descriptor_) < 0) {
    throw std::runtime_error("cannot capture the output");
  }
}

CapturedOutput::~CapturedOutput() {
  stop();
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

std::string CapturedOutput::stop() {
  // A negative saved_ means already restored, so the destructor can call this after an explicit
  // stop; a second call returns an empty text.
  if (saved_ < 0) {
    return {};
  }
  // Buffered output must reach the temporary file before the descriptor is switched back.
  std::fflush(nullptr);
  ::dup2(saved_, descriptor_);
  ::close(saved_);
  saved_ = -1;
  std::string text;
  // The duplicated descriptor shares its file offset with file_, so the writes have moved it to
  // the end.
  std::rewind(file_);
  char buffer[4096];
  while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, file_)) {
    text.append(buffer, count);
  }
  return text;
}

RuntimeHarness::RuntimeHarness(platform::runtime::ModuleList extraModules) {
  platform::runtime::RuntimeOptions options;
  options.modules = {fakeModuleRegistration(backend), reporterModuleRegistration(log)};
  options.modules.insert(options.modules.end(), extraModules.begin(), extraModules.end());
  // The callbacks hold their own reference to the log rather than a pointer to the harness.
  options.onFailure = [log = log](const std::string& message) { log->failure(message); };
  options.onIdle = [log = log] { log->idle(); };
  runtime_ = std::make_unique<platform::runtime::Runtime>(std::move(options));
}

RuntimeHarness::~RuntimeHarness() {
  destroyRuntime();
  backend->joinAll();
}

void RuntimeHarness::load(const std::string& source) {
  bundle_ = std::make_unique<BundleFile>(prelude + source);
  runtime_->loadBundle(bundle_->url());
}

void RuntimeHarness::loadUrl(const std::string& url) { runtime_->loadBundle(url); }

void RuntimeHarness::start(const std::string& rootComponent,
                           std::optional<std::string> initialPropertiesJson,
                           std::optional<std::string> launchOptionsJson) {
  runtime_->runRootComponent(rootComponent, std::move(initialPropertiesJson),
                             std::move(launchOptionsJson));
}

// Resetting twice is harmless, so a test may call this before the destructor does. Loading or
// starting afterwards is not allowed, as runtime_ is then null.
void RuntimeHarness::destroyRuntime() { runtime_.reset(); }

}  // namespace runtime_test
