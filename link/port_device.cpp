#include "link/port_device.h"

namespace namelor {

bool PortDevice::Open(const std::string& name, OpenFailure* failure) {
  Close();
  name_ = name;
  if (!IsNetworkPortName(name)) {
    net_.reset();
    return local_.Open(name, failure);
  }
#ifndef NAMELOR_NETWORK_PORTS
  // A build without the network backends (Windows): the name opens nothing.
  net_.reset();
  if (failure) {
    *failure = OpenFailure{};
    failure->device = name;
    failure->systemText = "сетевые порты в этой сборке не поддерживаются";
  }
  return false;
#else
  if (name.rfind("rfc2217://", 0) == 0)
    net_ = std::make_unique<Rfc2217Serial>(timeouts_);
  else
    net_ = std::make_unique<RawTcpSerial>(timeouts_);
  return net_->Open(name, failure);
#endif
}

}  // namespace namelor
