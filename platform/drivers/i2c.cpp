/* Host stand-in of the I2C driver: open and close only. */
#include "i2c.h"
#include "sim.h"

namespace {

// Keeps one open flag per bus instance under a shared mutex; an opened instance stays taken until
// the registered reset clears the flags.
struct I2cObject {
    bool open;
};

struct State {
    std::mutex m;
    I2cObject  buses[CONFIG_I2C_NUM_INSTANCES];
};
State& st()
{
    // Never deleted, so the mutex and the handles into buses stay valid while other statics are
    // destroyed.
    static State* s = new State;
    return *s;
}

void resetI2c()
{
    std::lock_guard<std::mutex> lk(st().m);
    for (auto& b : st().buses)
        b = I2cObject{false};
}

struct Registrar {
    Registrar()
    {
        resetI2c();
        SIM_registerReset("i2c", resetI2c);
    }
} registrar;

} // namespace

I2C_Handle I2C_open(uint32_t index)
{
    std::lock_guard<std::mutex> lk(st().m);
    if (index >= CONFIG_I2C_NUM_INSTANCES || st().buses[index].open)
        return nullptr;
    st().buses[index].open = true;
    return &st().buses[index];
}

bool I2C_SIM_isOpen(uint32_t index)
{
    std::lock_guard<std::mutex> lk(st().m);
    return index < CONFIG_I2C_NUM_INSTANCES && st().buses[index].open;
}
