printh("go")
while true do end
