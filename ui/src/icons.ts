// The outline glyphs the page draws, from one icon set.
export { LoaderCircle as SpinnerIcon, House as HomeIcon } from 'lucide-preact';
export { TriangleAlert as AlertIcon, X as CloseIcon, RefreshCw as RefreshIcon } from 'lucide-preact';
export { Bell as BellIcon, ChevronDown as ChevronDownIcon, Key as KeyIcon, Plus as PlusIcon } from 'lucide-preact';
