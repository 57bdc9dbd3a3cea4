function f(a, b, ...)
  local t = {a, b, ...; n = select("#", ...)}
  return t, #t
end
local mt = {__index = function(t, k) return k * 2 end}
setmetatable({}, mt)
