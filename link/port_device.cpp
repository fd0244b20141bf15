#include "link/port_device.h"

namespace namelor {

bool PortDevice::Open(const std::string& name, OpenFailure* failure) {
  Close();
  name_ = name;
  if (!IsNetworkPortName(name)) {
    net_.reset();
    return local_.Open(name, failure);
  }
  if (name.rfind("rfc2217://", 0) == 0)
    net_ = std::make_unique<Rfc2217Serial>(timeouts_);
  else
    net_ = std::make_unique<RawTcpSerial>(timeouts_);
  return net_->Open(name, failure);
}

}  // namespace namelor
