for k, v in pairs(t) do
  if v then goto continue end
  ::continue::
end
repeat local x = 1 until x
do local a; function a.b.c:d() return self end end
