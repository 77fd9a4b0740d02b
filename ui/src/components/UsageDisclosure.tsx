// The per-call usage rows, behind a toggle that fetches them when it opens.
import { ChevronDownIcon, KeyIcon } from '../icons';
import type { UsageRow } from '../store';
import { formatCount, formatDateTime } from '../usage';

export interface UsageDisclosureProps {
  details: UsageRow[];
  detailsOpen: boolean;
  detailsLoading: boolean;
  onToggle: () => void;
}

export function UsageDisclosure({ details, detailsOpen, detailsLoading, onToggle }: UsageDisclosureProps) {
  return (
    <section class={detailsOpen ? 'usage-disclosure is-open' : 'usage-disclosure'} data-tour-id="usage-details">
      <button
        type="button"
        class="usage-toggle"
        aria-expanded={detailsOpen}
        aria-controls="usage-details"
        disabled={detailsLoading}
        onClick={onToggle}
      >
        <span class="usage-toggle-icon">
          <KeyIcon size={19} aria-hidden="true" />
        </span>
        <strong>{detailsLoading ? '正在加载' : '用量明细'}</strong>
        <ChevronDownIcon size={19} class="chevron" aria-hidden="true" />
      </button>
      {detailsOpen && (
        <div id="usage-details" class="usage-content">
          {details.length > 0 ? (
            details.map((row, index) => (
              <article class="usage-row" key={`${row.id}-${index}`}>
                <div>
                  <strong>{row.model}</strong>
                  <time dateTime={row.time}>{formatDateTime(String(row.time ?? ''))}</time>
                </div>
                <span>
                  {formatCount(row.inputTokens)} 输入
                  <br />
                  {formatCount(row.outputTokens)} 输出
                </span>
              </article>
            ))
          ) : (
            <p class="empty">{detailsLoading ? '正在加载…' : '暂无用量记录'}</p>
          )}
        </div>
      )}
    </section>
  );
}
