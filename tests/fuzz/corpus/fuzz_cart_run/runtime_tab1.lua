printh("start")
function outer() inner() end
-->8
function inner()
  local t=nil
  return t.field
end
outer()
