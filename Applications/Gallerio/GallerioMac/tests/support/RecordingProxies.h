#pragma once

// The tests' adapter pair: forwards to the dialog and keeps the codes it forwarded.

#include <mutex>
#include <vector>

struct ProxyRecord
{
    std::mutex lock;
    std::vector<long> posted;
    long updates = 0;

    static ProxyRecord& Instance();
    std::vector<long> Posted()
    {
        std::lock_guard<std::mutex> guard(lock);
        return posted;
    }
};
