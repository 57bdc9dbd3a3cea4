-- Run-time error messages (without their position) for the common faults.
local function msg(f) local ok, e = pcall(f) return (string.gsub(tostring(e), "^[^:]*:%d+: ", "")) end
print(msg(function() local x = nil return x.y end))
print(msg(function() return undefinedglobal.y end))
print(msg(function() local s = "a" return s + 1 end))
print(msg(function() return {} < {} end))
print(msg(function() return 1 < "2" end))
print(msg(function() return #nil end))
print(msg(function() local t = {} t.f() end))
print(msg(function() return "a" .. {} end))
print(msg(function() for i = 1, "x" do end end))
print(msg(function() local t = {} t[nil] = 1 end))
print(msg(function() undefinedfunction() end))
