// Builds against the installed package's Qt model and checks one row.
#include <varnok/qt/FilterItemModel.h>
#include <varnok/varnok.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  KVR::SEL::FilterItem item("consumer", "Consumer");
  varnok::qt::FilterItemModel model;
  const bool ok = model.rowCount() == 1 && model.index(0, 0).data().toString() == "Consumer";
  std::printf("package Qt consumer: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
