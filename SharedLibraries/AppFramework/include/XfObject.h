#pragma once

// Root of the application framework's objects.
class XfObject
{
public:
    virtual ~XfObject();
};
