-- cart data survives a reset of the cart (ctrl+r, extcmd("reset"), the pause menu's reset)
cartdata("mirl6_reset_keeps")
local runs = dget(0) + 1
dset(0, runs)
printh("run " .. runs)
function _update()
  if runs < 3 then extcmd("reset") else extcmd("shutdown") end
end
