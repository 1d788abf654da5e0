#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/runtime.h"
#include "tests/runtime/fake_modules.h"

namespace runtime_test {

// A bundle file "main.jsbundle" in a temporary folder of its own (with a space
// in its name, so that its URL has an escape), removed with the object.
class BundleFile {
 public:
  explicit BundleFile(const std::string& source);
  ~BundleFile();
  BundleFile(const BundleFile&) = delete;
  BundleFile& operator=(const BundleFile&) = delete;

  const std::string& url() const { return url_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::string url_;
};

// Sends what is written to a file descriptor (1 or 2) to a temporary file
// until `stop`, which returns it.
class CapturedOutput {
 public:
  explicit CapturedOutput(int descriptor);
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string stop();

 private:
  int descriptor_;
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

// A runtime with the modules "Fake", "TestReporter" and `extraModules`, whose
// failures and idle reports go to the log. Bundles get `Fake`, `TestReporter`
// and `report(text)` defined before their own code.
class RuntimeHarness {
 public:
  explicit RuntimeHarness(platform::runtime::ModuleList extraModules = {});
  // Destroys the runtime, then joins the fake module's threads.
  ~RuntimeHarness();

  void load(const std::string& source);
  void loadUrl(const std::string& url);
  void start(const std::string& rootComponent = "main",
             std::optional<std::string> initialPropertiesJson = std::nullopt,
             std::optional<std::string> launchOptionsJson = std::nullopt);
  void destroyRuntime();

  const std::string& bundleUrl() const { return bundle_->url(); }

  std::shared_ptr<TestLog> log = std::make_shared<TestLog>();
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();

 private:
  std::unique_ptr<BundleFile> bundle_;
  std::unique_ptr<platform::runtime::Runtime> runtime_;
};

}  // namespace runtime_test
