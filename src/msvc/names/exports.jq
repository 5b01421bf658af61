# The functions an AST dump of Exports.cpp declares as imported from the loader (HXZA_API), in
# declaration order: "<qualified name>\t<decorated name>", one per line.
def declarations($scope):
  (.inner // [])[]
  | if .kind == "NamespaceDecl" then declarations($scope + .name + "::")
    elif .kind == "LinkageSpecDecl" then declarations($scope)
    elif .kind == "FunctionDecl" and ((.inner // []) | any(.kind == "DLLImportAttr"))
    then "\($scope)\(.name)\t\(.mangledName)"
    else empty
    end;
declarations("")
