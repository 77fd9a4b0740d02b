// The workspace's header: the brand, the bell that shows and hides the notifications
// with the count of unread ones, the update menu and the way back to the home page.
import { useState } from 'preact/hooks';
import { BellIcon, HomeIcon } from '../icons';
import { UpdateMenu } from './UpdatePopover';

export interface WorkspaceHeaderProps {
  unread: number;
  notificationsOpen: boolean;
  onToggleNotifications: () => void;
  onHome: () => void;
}

export function WorkspaceHeader({ unread, notificationsOpen, onToggleNotifications, onHome }: WorkspaceHeaderProps) {
  const [updateOpen, setUpdateOpen] = useState(false);
  return (
    <header class="app-header">
      <span class="brand">Velloran</span>
      <div class="header-actions">
        <button
          type="button"
          class="icon-button notification-button"
          aria-label="通知"
          aria-expanded={notificationsOpen}
          onClick={onToggleNotifications}
        >
          <BellIcon size={18} aria-hidden="true" />
          {unread > 0 && <i>{unread}</i>}
        </button>
        <UpdateMenu open={updateOpen} onOpenChange={setUpdateOpen} />
        <button type="button" class="icon-button" aria-label="返回首页" onClick={onHome}>
          <HomeIcon size={18} aria-hidden="true" />
        </button>
      </div>
    </header>
  );
}
