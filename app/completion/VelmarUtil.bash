# Bash completion of VelmarUtil: the command words, the words some commands take, and @batch files.
#
# The program resolves relative paths against its own folder (bin/ of the installation), not
# against the shell's current folder: batch files, packages, asset folders, consist lists and
# keyword backups. Only compile and encrypt work in the folder they were started from. Relative
# names are completed where the program will look for them.

# The words of the command table, in its order, and help.
_velmarutil_commands="version echo setlanguage installcdp installfrompath importconsists edit printconfig
compile encrypt commit revert delete generatekuid repairdatabase compresstexture authors searchbycategory
status validate createcdp dlsparse dlsdeleteall backupkeywords importkeywords help"

_velmarutil_languages="us uk cn cz nl fr de it kr pl ru es hu"

# Prints the folder of the program named by $1 (a path, or a name looked up in PATH).
_velmarutil_program_folder()
{
    local program=$1
    if [[ $program != */* ]]; then
        program=$(type -P -- "$program") || return 1
    fi
    program=$(readlink -f -- "$program") || return 1
    printf '%s\n' "${program%/*}"
}

# Adds to COMPREPLY the folders, and the files matching the glob $3 (all when empty), whose
# names start with $2, each with the prefix $4. A relative $2 is looked up in folder $1.
_velmarutil_paths()
{
    local base=$1 partial=$2 glob=$3 prefix=$4 candidate path
    if [[ $partial == "~"* ]]; then
        partial=$HOME${partial#\~}
    fi
    [[ $partial == /* ]] && base=/
    local -a found
    mapfile -t found < <(cd -- "$base" 2>/dev/null && compgen -f -- "$partial")
    for candidate in "${found[@]}"; do
        path=$candidate
        [[ $path == /* ]] || path=$base/$candidate
        if [[ -d $path ]]; then
            COMPREPLY+=("$prefix$candidate/")
        elif [[ -z $glob || ${candidate,,} == $glob ]]; then
            COMPREPLY+=("$prefix$candidate")
        fi
    done
    # A folder is completed further, so no space after it.
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == */ ]]; then
        compopt -o nospace 2>/dev/null
    fi
}

_VelmarUtil()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local command=${COMP_WORDS[1],,}
    local home
    home=$(_velmarutil_program_folder "${COMP_WORDS[0]}") || home=$PWD
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        if [[ $cur == @* ]]; then
            _velmarutil_paths "$home" "${cur#@}" "" @
        else
            mapfile -t COMPREPLY < <(compgen -W "$_velmarutil_commands" -- "${cur,,}")
        fi
        return 0
    fi

    case $command in
    setlanguage)
        ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "$_velmarutil_languages" -- "${cur,,}") ;;
    repairdatabase)
        ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "extended patcher" -- "$cur") ;;
    searchbycategory)
        ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "-a" -- "$cur") ;;
    installcdp | dlsparse)
        ((COMP_CWORD == 2)) && _velmarutil_paths "$home" "$cur" "*.cdp" "" ;;
    installfrompath)
        ((COMP_CWORD == 2)) && _velmarutil_paths "$home" "$cur" "/" "" ;;  # "/" matches no file
    importconsists | backupkeywords | createcdp)
        ((COMP_CWORD == 2)) && _velmarutil_paths "$home" "$cur" "" "" ;;
    encrypt)
        ((COMP_CWORD == 2)) && _velmarutil_paths "$PWD" "$cur" "*.gs" "" ;;
    compile)
        _velmarutil_paths "$PWD" "$cur" "" "" ;;
    esac
    return 0
}

complete -F _VelmarUtil VelmarUtil
